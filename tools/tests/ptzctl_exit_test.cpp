// ptzctl's ways out, over a pseudo-terminal the test reads as the camera
// would: whatever ends the run (the last command, the end of its input, a
// bad line, a lost output, SIGINT, SIGTERM, SIGHUP in the middle of a wait),
// a movement or zoom ptzctl started and left running is stopped, the stop
// is the last frame on the line, and ptzctl says what it stopped. Bad
// options and arguments are refused before anything is sent.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ptzctl_run.hpp"

namespace {

using namespace ptzctl_run;

// One way out: how ptzctl is run, what ends it, and how it must end.
struct WayOut {
  const char* name;
  std::vector<std::string> args;  // after --port
  std::string input;              // written to its standard input
  std::size_t frames_first = 0;   // frames to see before the signal
  int signal_number = 0;          // sent once those frames are on the line
  bool full_output = false;
  int status = 0;
  const char* stopped;  // what ptzctl must say it stopped
};

class WaysOut : public testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, EndWithTheCameraStopped) {
  const WayOut& way = GetParam();
  Line line;
  std::vector<std::string> args{"--port", line.path()};
  args.insert(args.end(), way.args.begin(), way.args.end());
  Child run = start(args, way.full_output);
  write_text(run, way.input);
  if (way.signal_number != 0) {
    line.read_until(way.frames_first);
    ASSERT_EQ(::kill(run.pid(), way.signal_number), 0);
  }
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, way.status) << ended.out << ended.err;
  EXPECT_NE(ended.err.find(std::string("ptzctl: stopped camera 1's ") + way.stopped + " on exit\n"),
            std::string::npos)
      << ended.err;
  const auto frames = line.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), stop_frame(1)) << hex(frames);
}

// A long wait that only a signal ends.
const std::string LONG_WAIT = "wait 600000";

INSTANTIATE_TEST_SUITE_P(
    Ptzctl, WaysOut,
    testing::Values(
        WayOut{"LastCommand", {"right", "tele"}, "", 0, 0, false, 0, "pan right and zoom tele"},
        WayOut{"EndOfInput", {}, "left\nwait 10\n", 0, 0, false, 0, "pan left"},
        WayOut{"BadLineThenEndOfInput", {}, "up\nrigth\n", 0, 0, false, 1, "tilt up"},
        WayOut{"LostOutput", {"wide"}, "", 0, 0, true, 1, "zoom wide"},
        WayOut{
            "SigintInAWait", {"right", LONG_WAIT}, "", 1, SIGINT, false, 128 + SIGINT, "pan right"},
        WayOut{"SigtermInAWait",
               {"down-left", LONG_WAIT},
               "",
               1,
               SIGTERM,
               false,
               128 + SIGTERM,
               "diagonal down and left"},
        WayOut{"SighupWhileReadingInput",
               {},
               "focus-near\n",
               1,
               SIGHUP,
               false,
               128 + SIGHUP,
               "focus near"}),
    [](const testing::TestParamInfo<WayOut>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(PtzctlExit, NothingIsSentWhenNothingIsLeftRunning) {
  // What the last frame already ended, or the camera took over from, needs
  // no stop of ptzctl's own.
  struct Case {
    std::vector<std::string> words;
    std::size_t frames;  // what the commands themselves send
  };
  for (const Case& done : {Case{{"right", "stop"}, 2}, Case{{"tele", "zoom-stop"}, 2},
                           Case{{"left", "preset-go", "1"}, 2}, Case{{"iris-open", "stop"}, 2},
                           Case{{"info", "preset-set", "4"}, 1}}) {
    Line line;
    std::vector<std::string> args{"--port", line.path()};
    args.insert(args.end(), done.words.begin(), done.words.end());
    Child run = start(args);
    const Ended ended = finish(run);
    EXPECT_EQ(ended.status, 0) << done.words.front() << ": " << ended.err;
    EXPECT_EQ(ended.err.find("stopped"), std::string::npos)
        << done.words.front() << ": " << ended.err;
    const auto frames = line.frames();
    EXPECT_EQ(frames.size(), done.frames) << done.words.front() << ": " << hex(frames);
  }
}

// Refused before anything is sent: one line on standard error, exit 2.
struct Refusal {
  std::vector<std::string> args;  // after --port
  const char* message;
};

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SendNothing) {
  Line line;
  std::vector<std::string> args{"--port", line.path()};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  Child run = start(args);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
  EXPECT_EQ(ended.err, std::string("ptzctl: ") + GetParam().message + " (try 'ptzctl --help')\n");
  EXPECT_TRUE(line.frames().empty());
}

#define NOT_ADDRESSES "is not a list of camera addresses from 1 to 100 (N, N,M,... or N-M)"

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
        Refusal{{"--speed"}, "option --speed needs a value"},
        Refusal{{"--colour", "right"}, "unknown option --colour"},
        Refusal{{"--simulate", "right"}, "--simulate makes its own line: leave out --port"}));

TEST(PtzctlExit, AScriptIsCheckedWholeBeforeItsFirstLineRuns) {
  Line line;
  const std::string script = ::testing::TempDir() + "ptzctl_exit_script.ptz";
  {
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("right\nwait 10\nstop\nzoom-tele\n", file);
    std::fclose(file);
  }
  Child run = start({"--port", line.path(), "--script", script});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 2);
  EXPECT_NE(ended.err.find(script + ":4: unknown command 'zoom-tele'"), std::string::npos)
      << ended.err;
  EXPECT_TRUE(line.frames().empty());
  ::unlink(script.c_str());
}

TEST(PtzctlExit, ARefusedPresetFailsTheRunWithNothingSent) {
  // -1 is the module's refusal, even when it is the number asked for.
  Line line;
  Child run = start({"--port", line.path(), "preset-go", "-1"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 1) << ended.out;
  EXPECT_NE(ended.out.find("refused or failed"), std::string::npos) << ended.out;
  EXPECT_EQ(ended.out.find("sent: go to preset -1"), std::string::npos) << ended.out;
  EXPECT_TRUE(line.frames().empty());
}

TEST(PtzctlExit, NeitherPortNorSimulateIsAUsageError) {
  Child run = start({"right"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err, "ptzctl: give --port TTY or --simulate (try 'ptzctl --help')\n");
}

}  // namespace

namespace {

TEST(PtzctlExit, TheKeyboardModeWithoutATerminalSendsNothing) {
  // Standard input here is a pipe. A build without ncurses (an ARM cross
  // build without its sysroot) has no keyboard mode at all and says so as a
  // usage error.
  Line line;
  Child run = start({"--port", line.path(), "--interactive"});
  const Ended ended = finish(run);
  if (TERMINAL_SUPPORT) {
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.err.find("--interactive needs a terminal"), std::string::npos) << ended.err;
  } else {
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err, "ptzctl: --interactive: this build has no terminal support\n");
  }
  EXPECT_TRUE(line.frames().empty());
}

TEST(PtzctlExit, HelpListsOnlyWhatThisBuildCanDo) {
  Child run = start({"--help"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0);
  const auto has = [&](const char* text) { return ended.out.find(text) != std::string::npos; };
  EXPECT_EQ(has("--interactive"), TERMINAL_SUPPORT) << ended.out;
  EXPECT_EQ(has("Keys in --interactive"), TERMINAL_SUPPORT) << ended.out;
  EXPECT_EQ(has("with line editing and history"), LINE_EDITING) << ended.out;
}

}  // namespace
