// The host's command language: words into calls, and the errors a person
// gets for a slip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptzctl/commands.hpp"
#include "ptzctl/line_input.hpp"

namespace {

using ptzctl::parse_line;
using ptzctl::parse_words;

// Keeps only each call's text, in order, so one comparison checks both where the words were
// divided and how each call is written back. The parsed numbers are checked apart from this,
// through args.
std::vector<std::string> texts(const std::vector<ptzctl::Call>& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    out.push_back(call.text);
  }
  return out;
}

TEST(Commands, WordsSplitIntoCallsByEachCommandsArguments) {
  // No separator stands between calls: the number of arguments a command takes decides where the
  // next begins. Here wait takes one word, aux two and tour-stop none, so the aux after tour-stop
  // starts a call of its own.
  const auto calls = parse_words({"right", "wait", "200", "preset-set", "3", "aux", "0", "on",
                                  "tour-stop", "aux", "4", "off"});
  EXPECT_EQ(texts(calls), (std::vector<std::string>{"right", "wait 200", "preset-set 3", "aux 0 on",
                                                    "tour-stop", "aux 4 off"}));
  EXPECT_EQ(calls[2].args, (std::vector<int>{3}));
  // A switch word becomes a number in args, on as 1 and off as 0, after the aux number: "aux 0 on"
  // gives {0, 1} and "aux 4 off" gives {4, 0}.
  EXPECT_EQ(calls[3].args, (std::vector<int>{0, 1}));
  EXPECT_EQ(calls[5].args, (std::vector<int>{4, 0}));
}

TEST(Commands, EveryValueIsTakenUpToItsLimits) {
  // Both ends of a range are accepted, such as 0 and 3600000 for wait; 3600001 is among the
  // refused words further down. Aux ends at 254 because the host counts from 0 and the camera from
  // 1, so 254 goes out as 255, the most a data byte holds.
  const auto calls = parse_words(
      {"wait", "3600000", "wait",  "0",   "preset-go", "255", "preset-set", "0", "aux", "254", "on",
       "menu", "3",       "speed", "100", "address",   "100", "address",    "1", "quit"});
  EXPECT_EQ(texts(calls),
            (std::vector<std::string>{"wait 3600000", "wait 0", "preset-go 255", "preset-set 0",
                                      "aux 254 on", "menu 3", "speed 100", "address 100",
                                      "address 1", "quit"}));
  EXPECT_EQ(calls[0].args, (std::vector<int>{3600000}));
  for (const char* name : {"exit", "q"}) {
    // Compares what the lookups return, so an alias has to lead to the very entry that quit has.
    EXPECT_EQ(ptzctl::find_command(name), ptzctl::find_command("quit")) << name;
  }
}

TEST(Commands, AResultIsDoneOnlyWhenItIsTheOneTheModuleDocuments) {
  struct Case {
    int result;
    int success;
    bool ok;
    const char* meaning;  // its start
  };
  // The same result can be good for one call and bad for another: 1 passes where 1 is documented
  // and is unexpected where 0 is. A negative result fails even when the success value is that same
  // -1, so equality alone is not enough.
  for (const Case& judged :
       {Case{0, 0, true, "sent"}, Case{7, 7, true, "sent"}, Case{1, 1, true, "sent"},
        Case{1, 0, false, "unexpected result"}, Case{0, 1, false, "unexpected result"},
        Case{-1, -1, false, "refused or failed"}, Case{-1, 0, false, "refused or failed"}}) {
    const ptzctl::Outcome outcome = ptzctl::expect(judged.result, judged.success, "sent", "why");
    EXPECT_EQ(outcome.ok, judged.ok) << judged.result << " for " << judged.success;
    EXPECT_TRUE(outcome.meaning.starts_with(judged.meaning)) << outcome.meaning;
  }
  // Right and up is the one movement the module reports as 1.
  EXPECT_EQ(ptzctl::move_success(PTZ_MOVE_RIGHT | PTZ_MOVE_UP), 1);
  // Up alone and right alone both give 0, so the 1 above belongs to the pair and not to either
  // bit.
  for (const int request : {PTZ_MOVE_UP, PTZ_MOVE_DOWN, PTZ_MOVE_LEFT, PTZ_MOVE_RIGHT,
                            PTZ_MOVE_UP | PTZ_MOVE_LEFT, PTZ_MOVE_DOWN | PTZ_MOVE_RIGHT}) {
    EXPECT_EQ(ptzctl::move_success(request), 0) << request;
  }
}

// A line with nothing to run gives an empty list, not a ParseError, so a script may hold blank
// lines and notes.
TEST(Commands, ScriptLinesDropCommentsAndBlanks) {
  EXPECT_TRUE(parse_line("").empty());
  EXPECT_TRUE(parse_line("   # just a note").empty());
  EXPECT_EQ(texts(parse_line("  preset-go 7   # back home")),
            (std::vector<std::string>{"preset-go 7"}));
}

TEST(Commands, EveryCommandTheHostOffersIsThere) {
  for (const char* name :
       {"up",         "down",         "left",      "right",     "up-left",    "up-right",
        "down-left",  "down-right",   "stop",      "move-stop", "tele",       "wide",
        "zoom-stop",  "focus-near",   "focus-far", "iris-open", "iris-close", "preset-go",
        "preset-set", "preset-clear", "aux",       "tour",      "tour-stop",  "scan",
        "menu",       "speed",        "address",   "wait",      "info"}) {
    EXPECT_NE(ptzctl::find_command(name), nullptr) << name;
  }
}

// Only the start of the message is compared, so its ending can be reworded without touching these
// cases.
struct BadInput {
  std::vector<std::string> words;
  const char* message;  // the start of what the person is told
};

class Slips : public testing::TestWithParam<BadInput> {};

// A call list coming back at all is the failure here. An exception of another type is not caught
// and fails the test too.
TEST_P(Slips, AreReportedNotRun) {
  try {
    static_cast<void>(parse_words(GetParam().words));
    FAIL() << "accepted";
  } catch (const ptzctl::ParseError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with(GetParam().message)) << error.what();
  }
}

// A number must be digits from end to end: "5ms" fails on its tail, "-5" and "+5" on their signs.
// In the last case a good command comes first, yet the whole line is refused, so its movement is
// never handed back to be run.
INSTANTIATE_TEST_SUITE_P(Commands, Slips,
                         testing::Values(BadInput{{"rigth"}, "unknown command 'rigth'"},
                                         BadInput{{"preset-go"}, "preset-go needs N"},
                                         BadInput{{"preset-go", "x"}, "preset-go: 'x' is not"},
                                         BadInput{{"aux", "1", "maybe"}, "aux: 'maybe' is not"},
                                         BadInput{{"wait", "5ms"}, "wait: '5ms' is not"},
                                         BadInput{{"wait", "-5"}, "wait: '-5' is not a number"},
                                         BadInput{{"wait", "3600001"}, "wait: '3600001' is not"},
                                         BadInput{{"speed", "+5"}, "speed: '+5' is not"},
                                         BadInput{{"right", "wait"}, "wait needs MS"}));

TEST(Commands, AMisspeltCommandGetsTheListOfCommands) {
  try {
    static_cast<void>(parse_words({"stop", "zoom-tele"}));
    FAIL() << "accepted";
  } catch (const ptzctl::ParseError& error) {
    const std::string message = error.what();
    for (const auto& entry : ptzctl::command_table()) {
      // The line break and two spaces tie the name to the start of its own line in the list;
      // without them "stop" would also be found inside "zoom-stop".
      EXPECT_NE(message.find("\n  " + std::string(entry.name)), std::string::npos) << entry.name;
    }
  }
}

}  // namespace

namespace {

// Matches are by prefix, so "zoom" does not bring up tele or wide, and they come in a fixed order
// that is not alphabetical: preset-clear is last.
TEST(Commands, TabCompletesCommandNamesAndSwitchWords) {
  EXPECT_EQ(ptzctl::complete_command("preset-"),
            (std::vector<std::string>{"preset-go", "preset-set", "preset-clear"}));
  EXPECT_EQ(ptzctl::complete_command("zoom"), (std::vector<std::string>{"zoom-stop"}));
  EXPECT_EQ(ptzctl::complete_command("of"), (std::vector<std::string>{"off"}));
  EXPECT_TRUE(ptzctl::complete_command("x").empty());
  // An empty prefix gives as many words as the table has entries, which leaves no room for on and
  // off beside the commands.
  EXPECT_EQ(ptzctl::complete_command("").size(), ptzctl::command_table().size());
}

}  // namespace
