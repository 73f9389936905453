// What ptzctl refuses before anything is sent (bad options, arguments and
// scripts: one line on standard error, exit 2), what it runs with no line,
// and what a build without a terminal library leaves out.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/ptzctl_run.hpp"

namespace {

using namespace ptzctl_run;

// Refused before anything is sent: one line on standard error, exit 2.
struct Refusal {
  std::vector<std::string> args;  // after --port
  // Only the middle of the line. The test puts "ptzctl: " before it and the pointer to --help
  // after it, so a case spells out just the part that differs.
  const char* message;
};

class Refusals : public testing::TestWithParam<Refusal> {};

// Runs ptzctl once per case on a fresh pseudo-terminal and compares the whole of standard error,
// so a second line or a changed word fails as surely as a missing refusal.
TEST_P(Refusals, SendNothing) {
  Line line;
  std::vector<std::string> args{"--port", line.path()};
  // The case's words come last on the command line. That lets a bare --speed stand with no value
  // after it, and lets --simulate clash with the --port already given.
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  Child run = start(args);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
  EXPECT_EQ(ended.err, std::string("ptzctl: ") + GetParam().message + " (try 'ptzctl --help')\n");
  // Read only after finish(), because frames() takes what has arrived until the line falls quiet
  // and so needs a writer that has ended.
  EXPECT_TRUE(line.frames().empty());
}

// A macro rather than a constant, so that the compiler joins it to the literal before it:
// "--address: '0' " and this text become one message.
#define NOT_ADDRESSES "is not a list of camera addresses from 1 to 100 (N, N,M,... or N-M)"

// Several cases put good commands ahead of the bad one. In right, stop, preset-go 256 the first
// two could run, so an empty line shows that the last word was checked before the first was
// carried out. The --address cases cover both ends of the range (0 and 101), empty items, a range
// with no end, a backwards range, and a repeat hidden inside a range, as 3 is in 1-4,3.
INSTANTIATE_TEST_SUITE_P(
    Ptzctl, Refusals,
    testing::Values(
        Refusal{{"--address", "0", "right"}, "--address: '0' " NOT_ADDRESSES},
        Refusal{{"--address=101", "right"}, "--address: '101' " NOT_ADDRESSES},
        Refusal{{"--address", "1,2,0", "right"}, "--address: '1,2,0' " NOT_ADDRESSES},
        Refusal{{"--address", "1-101", "right"}, "--address: '1-101' " NOT_ADDRESSES},
        Refusal{{"--address", "1,x", "right"}, "--address: '1,x' " NOT_ADDRESSES},
        Refusal{{"--address", "1,,2", "right"}, "--address: '1,,2' " NOT_ADDRESSES},
        Refusal{{"--address", "2-", "right"}, "--address: '2-' " NOT_ADDRESSES},
        Refusal{{"--address", "", "right"}, "--address: '' " NOT_ADDRESSES},
        Refusal{{"--address", "1,2,1", "right"}, "--address: '1,2,1' names camera 1 twice"},
        Refusal{{"--address", "1-4,3", "right"}, "--address: '1-4,3' names camera 3 twice"},
        Refusal{{"--address", "5-2", "right"}, "--address: '5-2' has the range 5-2 backwards"},
        Refusal{{"--speed", "101", "right"}, "--speed: '101' is not a speed from 0 to 100"},
        Refusal{{"-s", "5x", "right"}, "--speed: '5x' is not a speed from 0 to 100"},
        Refusal{{"right", "wait", "-5"},
                "wait: '-5' is not a number of milliseconds from 0 to 3600000"},
        Refusal{{"right", "preset-go"}, "preset-go needs N"},
        Refusal{{"right", "rigth"}, "unknown command 'rigth'"},
        Refusal{{"right", "stop", "preset-go", "256"},
                "preset-go: '256' is not a preset from 0 to 255"},
        Refusal{{"right", "preset-set", "-1"}, "preset-set: '-1' is not a preset from 0 to 255"},
        Refusal{{"right", "address", "150", "left"},
                "address: '150' is not a camera address from 1 to 100"},
        Refusal{{"aux", "255", "on"}, "aux: '255' is not an auxiliary output from 0 to 254"},
        Refusal{{"aux", "1", "of"}, "aux: 'of' is not on or off"},
        Refusal{{"menu", "4"}, "menu: '4' is not a menu request from 1 to 3"},
        Refusal{{"right", "speed", "101"}, "speed: '101' is not a speed from 0 to 100"},
        Refusal{{"--baud", "1234", "right"},
                "--baud: unsupported baud rate '1234' (supported: 300 600 1200 2400 4800 9600 "
                "19200 38400 57600 115200 230400)"},
        Refusal{{"--colour=red", "right"}, "unknown option --colour"},
        Refusal{{"--speed=5x", "right"}, "--speed: '5x' is not a speed from 0 to 100"},
        Refusal{{"--speed"}, "option --speed needs a value"},
        Refusal{{"--colour", "right"}, "unknown option --colour"},
        Refusal{{"--simulate", "right"}, "--simulate makes its own line: leave out --port"},
        Refusal{{"--script", "tour.ptz", "right"},
                "give commands, --script or --interactive, not more than one"}));

// No --port is given in any of these runs. The commands in the loop must succeed all the same,
// with standard error empty.
TEST(PtzctlExit, WhatNeedsNoLineRunsWithoutOne) {
  for (const char* command : {"help", "info", "quit"}) {
    Child run = start({command});
    const Ended ended = finish(run);
    EXPECT_EQ(ended.status, 0) << command << ": " << ended.err;
    EXPECT_EQ(ended.err, "") << command;
  }
  // With no line given either, the unreadable script is what gets reported, not the missing port.
  // This message carries the system's reason and has no pointer to --help.
  Child run = start({"--script", "/nonexistent/tour.ptz"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err,
            "ptzctl: cannot read script /nonexistent/tour.ptz: No such file or directory\n");
}

// Each script opens with lines that are valid and would move a camera, and its fault comes later.
// A tool that read and ran line by line would have sent frames before it reached the fault, and
// the check for an empty line would fail.
TEST(PtzctlExit, AScriptIsCheckedWholeBeforeItsFirstLineRuns) {
  struct Script {
    const char* text;
    // Starts with the line number, counted from 1, and follows the path with no space: path, then
    // ":4: unknown command 'zoom-tele'".
    const char* message;  // after the file name
  };
  for (const Script& script : {
           Script{"right\nwait 10\nstop\nzoom-tele\n", ":4: unknown command 'zoom-tele'"},
           Script{"address 2\nright\naddress 150\nleft\n",
                  ":3: address: '150' is not a camera address from 1 to 100"},
           Script{"right\nstop\npreset-go 256\n",
                  ":3: preset-go: '256' is not a preset from 0 to 255"},
       }) {
    Line line;
    // The process number keeps test processes running side by side off each other's file. The
    // cases share one name, which is fine since each opens it with "w" and so replaces the text
    // before.
    const std::string path =
        ::testing::TempDir() + "ptzctl_exit_script_" + std::to_string(::getpid()) + ".ptz";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(script.text, file);
    // Closed before ptzctl starts, since until then the text may still sit in the stream's buffer
    // and the script would look empty.
    std::fclose(file);
    Child run = start({"--port", line.path(), "--script", path});
    const Ended ended = finish(run);
    EXPECT_EQ(ended.status, 2) << script.text;
    EXPECT_EQ(ended.err, "ptzctl: " + path + script.message + " (try 'ptzctl --help')\n");
    EXPECT_TRUE(line.frames().empty()) << script.text;
    ::unlink(path.c_str());
  }
}

// A movement needs a line to go out on, unlike help, info and quit above, so the same start
// without --port ends as a usage error here.
TEST(PtzctlExit, NeitherPortNorSimulateIsAUsageError) {
  Child run = start({"right"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err, "ptzctl: give --port TTY or --simulate (try 'ptzctl --help')\n");
}

TEST(PtzctlExit, TheKeyboardModeWithoutATerminalSendsNothing) {
  // Standard input here is a pipe. A build without ncurses (an ARM cross
  // build without its sysroot) has no keyboard mode at all and says so as a
  // usage error.
  Line line;
  Child run = start({"--port", line.path(), "--interactive"});
  const Ended ended = finish(run);
  // The two builds differ in exit code as well as in wording: 1 when the mode exists but cannot
  // run here, 2 when the option itself cannot be honoured.
  if (TERMINAL_SUPPORT) {
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.err.find("--interactive needs a terminal"), std::string::npos) << ended.err;
  } else {
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err, "ptzctl: --interactive: this build has no terminal support\n");
  }
  // Holds for both builds, so it stands outside the branch.
  EXPECT_TRUE(line.frames().empty());
}

TEST(PtzctlExit, HelpListsOnlyWhatThisBuildCanDo) {
  Child run = start({"--help"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0);
  const auto has = [&](const char* text) { return ended.out.find(text) != std::string::npos; };
  // Compared for equality with the build's setting, so help that offers a missing feature fails
  // just as help that omits a present one does.
  EXPECT_EQ(has("--interactive"), TERMINAL_SUPPORT) << ended.out;
  EXPECT_EQ(has("Keys in --interactive"), TERMINAL_SUPPORT) << ended.out;
  // Line editing has a setting of its own, so it is checked apart from the keyboard mode.
  EXPECT_EQ(has("line editing and history"), LINE_EDITING) << ended.out;
}

}  // namespace
