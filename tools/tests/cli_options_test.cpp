// The command-line pieces every program shares: the getopt loop (its own
// options handed over, the standard ones and the mistakes ending the
// program alike), the line speed and the lists of numbers.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cli/baud_option.hpp"
#include "cli/getopt_driver.hpp"
#include "cli/number_list.hpp"

namespace {

// The codes are the letters of the short options "p:S", so both spellings of an option reach the
// program as the same value.
constexpr std::array<option, 2> TEST_LONGS{{
    {"port", required_argument, nullptr, 'p'},
    {"simulate", no_argument, nullptr, 'S'},
}};

// Goes to standard output, so a run with --help can be expected to leave standard error empty.
void print_test_usage() { std::fputs("Usage: tool [OPTION]...\n", stdout); }

using Taken = std::vector<std::pair<int, std::string>>;

// The operand index counts in argv, where the program name is 0. With no operands it equals the
// number of arguments.
struct Scan {
  Taken taken;
  int first_operand = 0;
};

// The words are taken by value because getopt wants writable strings. argv only points into them
// and into the program name, so both must live until parsing is done.
Scan scan(std::vector<std::string> words, cli::Operands operands) {
  std::string program = "tool";
  std::vector<char*> argv{program.data()};
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  // argv ends in a null pointer as it does in main, and the count passed below leaves that entry
  // out.
  argv.push_back(nullptr);
  const cli::CommandLine line{"tool", "p:S", TEST_LONGS, print_test_usage, operands};
  Scan result;
  result.first_operand = cli::parse_command_line(
      line, static_cast<int>(argv.size() - 1), argv.data(), [&](int option, const char* value) {
        // An option without a value arrives with a null pointer, from which a string must not be
        // built, so it is recorded as empty text.
        result.taken.emplace_back(option, value != nullptr ? value : "");
      });
  return result;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += text.empty() ? "" : " ";
    text += word;
  }
  return text;
}

// Run in order: each scan must start afresh, whatever mode the one before
// left getopt in.
TEST(GetoptDriver, HandsOverTheProgramsOwnOptions) {
  struct Case {
    std::vector<std::string> words;
    cli::Operands operands;
    Taken taken;
    int first_operand;
  };
  const auto after = cli::Operands::after_options;
  const auto refused = cli::Operands::refused;
  // In the second case argv is tool, --port=/dev/ttyS1, wait, -5. Options end at wait, index 2, so
  // -5 is left for the program instead of being refused as an option. In the sixth, "--" is passed
  // over and -p becomes the operand at index 3.
  const std::vector<Case> cases{
      {{"-p", "/dev/ttyS0", "-S"}, refused, {{'p', "/dev/ttyS0"}, {'S', ""}}, 4},
      {{"--port=/dev/ttyS1", "wait", "-5"}, after, {{'p', "/dev/ttyS1"}}, 2},
      {{"-Sp/dev/ttyS2"}, refused, {{'S', ""}, {'p', "/dev/ttyS2"}}, 2},
      {{"wait", "-S"}, after, {}, 1},
      {{"--port", "a", "--port", "b"}, refused, {{'p', "a"}, {'p', "b"}}, 5},
      {{"--simulate", "--", "-p"}, after, {{'S', ""}}, 3},
      {{}, refused, {}, 1},
  };
  for (const Case& c : cases) {
    const Scan got = scan(c.words, c.operands);
    EXPECT_EQ(got.taken, c.taken) << joined(c.words);
    EXPECT_EQ(got.first_operand, c.first_operand) << joined(c.words);
  }
}

TEST(GetoptDriver, StandardOptionsAndMistakesEndTheProgram) {
  struct Case {
    std::vector<std::string> words;
    cli::Operands operands;
    int status;
    // A pattern without a closing $ checks only how the message begins, while "^$" demands that
    // nothing was written.
    const char* message;  // standard error, as a regular expression
  };
  const auto after = cli::Operands::after_options;
  const auto refused = cli::Operands::refused;
  // Arguments are handled from left to right: -V ends the program with status 0 before the missing
  // value of -p is noticed. Where operands are refused, a stray word is a mistake even with an
  // option after it.
  const std::vector<Case> cases{
      {{"--help"}, refused, 0, "^$"},
      {{"-V", "-p"}, refused, 0, "^$"},
      {{"--nope"}, refused, 2, "^tool: unknown option --nope \\(try 'tool --help'\\)\n$"},
      {{"-x"}, after, 2, "^tool: unknown option -x "},
      {{"--port"}, refused, 2, "^tool: option --port needs a value "},
      {{"-S", "-p"}, refused, 2, "^tool: option -p needs a value "},
      {{"stray"}, refused, 2, "^tool: unexpected argument 'stray' "},
      {{"-S", "stray", "-S"}, refused, 2, "^tool: unexpected argument 'stray' "},
  };
  for (const Case& c : cases) {
    // The scan runs in a child process, as it is meant to end the program; the exit would
    // otherwise take the test run with it.
    EXPECT_EXIT((void)scan(c.words, c.operands), testing::ExitedWithCode(c.status), c.message)
        << joined(c.words);
  }
}

TEST(BaudOption, OnlyRatesThePortCanBeSetTo) {
  for (const unsigned rate : {300U, 2400U, 9600U, 115200U, 230400U}) {
    const auto baud = cli::parse_baud(std::to_string(rate));
    ASSERT_TRUE(baud) << rate << ": " << baud.error;
    EXPECT_EQ(*baud.value, rate);
  }
  for (const char* bad :
       {"", "0", "1234", "2400x", " 2400", "+2400", "-2400", "4000000", "99999999999999999999"}) {
    // The whole text must be a listed rate. A leading space or sign and trailing letters, which
    // the C number functions let through, are refused, as is a number too large for 64 bits.
    const auto baud = cli::parse_baud(bad);
    EXPECT_FALSE(baud) << bad;
    EXPECT_EQ(baud.error, std::string("unsupported baud rate '") + bad +
                              "' (supported: 300 600 1200 2400 4800 9600 19200 38400 57600 "
                              "115200 230400)");
  }
  // The parser only returns its error; this wrapper puts the tool and option names before it and
  // ends the program with status 2.
  EXPECT_EXIT((void)cli::baud_option("tool", "1200x"), testing::ExitedWithCode(2),
              "^tool: --baud: unsupported baud rate '1200x' \\(supported: 300 ");
}

TEST(NumberList, AddressesInTheOrderWrittenEachOnce) {
  struct Case {
    const char* text;
    std::vector<int> numbers;
  };
  for (const Case& c :
       {Case{"1", {1}}, Case{"100", {100}}, Case{"5,1,2", {5, 1, 2}}, Case{"1-3,7", {1, 2, 3, 7}},
        Case{"8,2-3", {8, 2, 3}}, Case{"4-4", {4}}, Case{"99-100,1", {99, 100, 1}}}) {
    // Ranges are expanded where they stand and nothing is sorted: "8,2-3" gives 8, 2, 3. A range
    // may also hold a single number, as "4-4" does.
    const auto list = cli::parse_number_list(c.text, cli::CAMERA_ADDRESSES);
    ASSERT_TRUE(list) << c.text << ": " << list.error;
    EXPECT_EQ(*list.value, c.numbers) << c.text;
  }
}

TEST(NumberList, RefusalsSayWhatIsWrong) {
  constexpr const char* NOT_ADDRESSES =
      "is not a list of camera addresses from 1 to 100 (N, N,M,... or N-M)";
  struct Case {
    const char* text;
    std::string why;
  };
  // Bad form and numbers out of range share one message. A backwards range and a repeated number
  // have their own, and a repeat is found inside a range too: "1-4,3" names 3 twice.
  for (const Case& c :
       {Case{"", NOT_ADDRESSES}, Case{"0", NOT_ADDRESSES}, Case{"101", NOT_ADDRESSES},
        Case{"1-101", NOT_ADDRESSES}, Case{"-1", NOT_ADDRESSES}, Case{"1,", NOT_ADDRESSES},
        Case{"1,,2", NOT_ADDRESSES}, Case{"2-", NOT_ADDRESSES}, Case{"-", NOT_ADDRESSES},
        Case{"1-2-3", NOT_ADDRESSES}, Case{"1, 2", NOT_ADDRESSES}, Case{"x", NOT_ADDRESSES},
        Case{"5-2", "has the range 5-2 backwards"}, Case{"1,2,1", "names camera 1 twice"},
        Case{"1-4,3", "names camera 3 twice"}}) {
    const auto list = cli::parse_number_list(c.text, cli::CAMERA_ADDRESSES);
    EXPECT_FALSE(list) << c.text;
    EXPECT_EQ(list.error, "'" + std::string(c.text) + "' " + c.why);
  }
}

TEST(NumberList, OtherKindsKeepTheirOwnRangeAndNames) {
  // The singular name serves the message about repeats, the plural the one about the form, and the
  // two numbers are the lowest and highest allowed, both included.
  constexpr cli::NumberKind PRESETS{"preset", "preset numbers", 1, 255};
  const auto all = cli::parse_number_list("200-255", PRESETS);
  ASSERT_TRUE(all) << all.error;
  // 200 to 255 with both ends is 56 numbers, all of them above the limit of 100 for camera
  // addresses.
  EXPECT_EQ(all.value->size(), 56U);
  EXPECT_EQ(cli::parse_number_list("256", PRESETS).error,
            "'256' is not a list of preset numbers from 1 to 255 (N, N,M,... or N-M)");
  EXPECT_EQ(cli::parse_number_list("7,7", PRESETS).error, "'7,7' names preset 7 twice");
  EXPECT_EXIT((void)cli::address_list_option("tool", "--cameras", "3,3"),
              testing::ExitedWithCode(2), "^tool: --cameras: '3,3' names camera 3 twice ");
}

}  // namespace
