// ptzcam's options: bad ones refused on one line before anything is opened,
// its help and version, and lines and files it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ptzcam_line.hpp"

namespace {

using namespace ptzcam_line;

// Each command line runs as a ptzcam of its own and must end with status 2, where a file or line
// that fails to open gives 1. Operands such as x, r and l are only names: the complaint has to be
// about the options, so nothing by those names need exist.
TEST(PtzcamOptions, BadOnesAreRefusedOnOneLineBeforeAnythingIsOpened) {
  // Some entries sit just past a limit: 256 and -1 do not fit the one address byte of a frame, and
  // 0 and 1001 are refused as speeds. The empty entry names no source at all, which is refused
  // too.
  const std::vector<std::vector<std::string>> bad{
      {"--bogus"},
      {"--input"},
      {"--input", "x", "stray"},
      {"--baud", "1234", "--input", "x"},
      {"--address", "256", "--input", "x"},
      {"--address", "-1", "--input", "x"},
      {"--time", "noon", "--input", "x"},
      {"--color=pink", "--input", "x"},
      {"--json=some", "--input", "x"},
      {"--json=full", "--hex", "--input", "x"},
      {"--pty", "--device", "x"},
      {},
      {"--link", "l", "--input", "x"},
      {"--json", "--hex", "--input", "x"},
      {"--record", "r", "--input", "x"},
      {"--replay", "r"},
      {"--replay", "r", "--pty", "--json"},
      {"--replay", "r", "--pty", "--speed-up", "0"},
      {"--replay", "r", "--pty", "--speed-up", "1001"},
      {"--replay", "r", "--pty", "--device", "x"},
      {"--replay", "r", "--pty", "--input", "x"},
      {"--replay", "r", "--pty", "--record", "x"},
      {"--replay", "r", "--device", "x", "--address", "1"},
      {"--speed-up", "2", "--input", "x"},
  };
  for (const auto& args : bad) {
    Ptzcam ptzcam(args);
    std::string shown;
    for (const auto& arg : args) {
      shown += arg + " ";
    }
    EXPECT_EQ(ptzcam.finish(), 2) << shown;
    EXPECT_EQ(std::count(ptzcam.err().begin(), ptzcam.err().end(), '\n'), 1)
        << shown << ptzcam.err();
    EXPECT_NE(ptzcam.err().find("(try 'ptzcam --help')"), std::string::npos)
        << shown << ptzcam.err();
    EXPECT_EQ(ptzcam.out(), "") << shown;
  }

  Ptzcam help({"-h"});
  EXPECT_EQ(help.finish(), 0);
  // The last three are not options but words from the output, which the help has to mention too.
  for (const char* option :
       {"--record FILE", "--replay FILE", "--speed-up N", "--address N", "--quiet", "--hex",
        "--time MODE", "--color", "damaged", "cut short", "noise"}) {
    EXPECT_NE(help.out().find(option), std::string::npos) << option;
  }
  Ptzcam version({"--version"});
  EXPECT_EQ(version.finish(), 0);
  // A backward search from position 0 can match only there, so the output must begin with this
  // text, while what follows it stays free.
  EXPECT_EQ(version.out().rfind("ptzcam (vazedada tools) ", 0), 0U) << version.out();
}

TEST(PtzcamOptions, LinesAndFilesThatCannotBeUsedFailWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // /dev/null opens without trouble, so its two cases reach the checks made after opening: it is
  // no terminal, and it reads as empty, without a recording's header.
  const std::vector<Case> cases{
      {{"--device", "/nonexistent/tty"}, "cannot open /nonexistent/tty: No such file or directory"},
      {{"--device", "/dev/null"}, "/dev/null is not a serial line"},
      {{"--input", "/nonexistent/capture"}, "cannot open /nonexistent/capture"},
      {{"--replay", "/dev/null", "--pty"}, "/dev/null is not a ptzcam recording"},
  };
  for (const auto& c : cases) {
    Ptzcam ptzcam(c.args);
    EXPECT_EQ(ptzcam.finish(), 1) << c.args[1];
    EXPECT_NE(ptzcam.err().find(c.reason), std::string::npos) << ptzcam.err();
  }
}

}  // namespace
