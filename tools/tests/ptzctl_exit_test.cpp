// ptzctl's ways out, over a pseudo-terminal the test reads as the camera
// would: whatever ends the run (the last command, the end of its input, a
// bad line, a lost output, SIGINT, SIGTERM, SIGHUP in the middle of a wait),
// a movement or zoom ptzctl started and left running is stopped, the stop
// is the last frame on the line, and ptzctl says what it stopped. Bad
// options and arguments are refused before anything is sent.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ptzctl_run.hpp"

namespace {

using namespace ptzctl_run;

// One way out: how ptzctl is run, what ends it, and how it must end.
struct WayOut {
  const char* name;
  std::vector<std::string> args;  // after --port
  std::string input;              // written to its standard input
  std::size_t frames_first = 0;   // frames to see before the signal or the lost output
  int signal_number = 0;          // sent once those frames are on the line
  bool lose_output = false;       // its standard output's reader goes, once they are
  int status = 0;
  const char* stopped;         // what ptzctl must say it stopped
  std::size_t frames_all = 0;  // every frame on the line, the stop included
};

class WaysOut : public testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, EndWithTheCameraStopped) {
  const WayOut& way = GetParam();
  Line line;
  std::vector<std::string> args{"--port", line.path()};
  args.insert(args.end(), way.args.begin(), way.args.end());
  Child run = start(args);
  write_text(run, way.input);
  if (way.signal_number != 0 || way.lose_output) {
    line.read_until(way.frames_first);
  }
  if (way.signal_number != 0) {
    ASSERT_EQ(::kill(run.pid(), way.signal_number), 0);
  }
  if (way.lose_output) {
    close_output(run);
  }
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, way.status) << ended.out << ended.err;
  // A signal ends ptzctl as that signal, once the camera is stopped.
  EXPECT_EQ(ended.by_signal, way.signal_number != 0);
  EXPECT_NE(ended.err.find(std::string("ptzctl: stopped camera 1's ") + way.stopped + " on exit\n"),
            std::string::npos)
      << ended.err;
  const auto frames = line.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), stop_frame(1)) << hex(frames);
  // Nothing after the way out but the stop.
  EXPECT_EQ(frames.size(), way.frames_all) << hex(frames);
}

// A long wait that only a signal ends.
const std::string LONG_WAIT = "wait 600000";

INSTANTIATE_TEST_SUITE_P(
    Ptzctl, WaysOut,
    testing::Values(
        WayOut{"LastCommand", {"right", "tele"}, "", 0, 0, false, 0, "pan right and zoom tele", 3},
        WayOut{"EndOfInput", {}, "left\nwait 10\n", 0, 0, false, 0, "pan left", 2},
        // Piped lines are a script: the bad line ends it, the rest never runs.
        WayOut{"BadLineThenEndOfInput", {}, "up\nrigth\nleft\n", 0, 0, false, 1, "tilt up", 2},
        WayOut{"QuitEndsTheCommands", {"down", "quit", "left"}, "", 0, 0, false, 0, "tilt down", 2},
        WayOut{"ExitAtTheInput", {}, "right\nexit\nleft\n", 0, 0, false, 0, "pan right", 2},
        // The first output lost after the pan ends the run: the left never goes.
        WayOut{"LostOutput",
               {"right", "wait", "1000", "left", "wait", "1000"},
               "",
               1,
               0,
               true,
               1,
               "pan right",
               2},
        WayOut{"SigintInAWait",
               {"right", LONG_WAIT, "left"},
               "",
               1,
               SIGINT,
               false,
               128 + SIGINT,
               "pan right",
               2},
        WayOut{"SigtermInAWait",
               {"down-left", LONG_WAIT},
               "",
               1,
               SIGTERM,
               false,
               128 + SIGTERM,
               "diagonal down and left",
               2},
        WayOut{"SighupWhileReadingInput",
               {},
               "focus-near\n",
               1,
               SIGHUP,
               false,
               128 + SIGHUP,
               "focus near",
               2}),
    [](const testing::TestParamInfo<WayOut>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(PtzctlExit, CtrlZStopsTheCameraBeforeItSuspends) {
  Line line;
  Child run = start({"--port", line.path(), "right", LONG_WAIT});
  line.read_until(1);
  ASSERT_EQ(::kill(run.pid(), SIGTSTP), 0);
  line.read_until(2);
  int status = 0;
  ASSERT_EQ(::waitpid(run.pid(), &status, WUNTRACED), run.pid());
  EXPECT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(::kill(run.pid(), SIGCONT), 0);
  ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 128 + SIGINT);
  EXPECT_NE(ended.err.find("ptzctl: stopped camera 1's pan right before suspending\n"),
            std::string::npos)
      << ended.err;
  // Stopped already: the way out has nothing left to stop.
  EXPECT_EQ(ended.err.find("on exit"), std::string::npos) << ended.err;
  const auto frames = line.frames();
  ASSERT_EQ(frames.size(), 2U) << hex(frames);
  EXPECT_EQ(frames.back(), stop_frame(1)) << hex(frames);
}

TEST(PtzctlExit, OutputLostAtOnceSendsNothing) {
  Line line;
  Child run = start({"--port", line.path(), "right"}, true);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err, "ptzctl: write error: No space left on device\n");
  EXPECT_TRUE(line.frames().empty());
}

TEST(PtzctlExit, NothingIsSentWhenNothingIsLeftRunning) {
  // What the last frame already ended, or the camera took over from, needs
  // no stop of ptzctl's own.
  struct Case {
    std::vector<std::string> words;
    std::size_t frames;  // what the commands themselves send
  };
  for (const Case& done :
       {Case{{"right", "stop"}, 2}, Case{{"tele", "zoom-stop"}, 2},
        // The movement's record ends before the preset: 3 frames.
        Case{{"left", "preset-go", "1"}, 3}, Case{{"iris-open", "stop"}, 2},
        Case{{"zoom-stop", "move-stop", "quit"}, 0}, Case{{"info", "preset-set", "4"}, 1}}) {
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

// The camera obeys its last frame; the module puts what it has recorded
// into its next ones. ptzctl keeps the two in step, so that no frame starts
// again what the camera was last told to end.
struct InStep {
  const char* name;
  std::vector<std::string> words;
  // Command 1, command 2, data 1, data 2 of each frame, the exit's stop
  // included (speed code 6: the module's own).
  std::vector<std::array<std::uint8_t, 4>> frames;
  const char* said;  // on standard output or standard error
};

class RecordInStep : public testing::TestWithParam<InStep> {};

TEST_P(RecordInStep, NothingStartsAgainUnasked) {
  const InStep& step = GetParam();
  Line line;
  std::vector<std::string> args{"--port", line.path()};
  args.insert(args.end(), step.words.begin(), step.words.end());
  Child run = start(args);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
  EXPECT_NE((ended.out + ended.err).find(step.said), std::string::npos) << ended.out << ended.err;
  const auto frames = line.frames();
  std::vector<std::array<std::uint8_t, 4>> commands;
  for (const Frame& frame : frames) {
    commands.push_back({frame[2], frame[3], frame[4], frame[5]});
  }
  EXPECT_EQ(commands, step.frames) << hex(frames);
}

INSTANTIATE_TEST_SUITE_P(
    Ptzctl, RecordInStep,
    testing::Values(
        // The zoom stop's frame halts the pan too: the pan goes out again.
        InStep{"ZoomStopKeepsThePan",
               {"right", "tele", "zoom-stop"},
               {{0, 0x02, 6, 6}, {0, 0x22, 6, 6}, {0, 0, 6, 6}, {0, 0x02, 6, 6}, {0, 0, 0, 0}},
               "sent: zoom stop, then pan right again"},
        InStep{"ZoomStopThenWideZoomsWithThePan",
               {"right", "tele", "zoom-stop", "wide"},
               {{0, 0x02, 6, 6},
                {0, 0x22, 6, 6},
                {0, 0, 6, 6},
                {0, 0x02, 6, 6},
                {0, 0x42, 6, 6},
                {0, 0, 0, 0}},
               "sent: zoom wide"},
        InStep{"MoveStopKeepsTheZoom",
               {"right", "tele", "move-stop"},
               {{0, 0x02, 6, 6}, {0, 0x22, 6, 6}, {0, 0, 6, 6}, {0, 0x20, 0, 0}, {0, 0, 0, 0}},
               "sent: movement stop, then zoom tele again"},
        // After a stop the recorded zoom is ended too: left pans alone.
        InStep{"StopEndsTheRecordedZoom",
               {"tele", "stop", "left"},
               {{0, 0x20, 0, 0}, {0, 0, 6, 6}, {0, 0, 0, 0}, {0, 0x04, 6, 6}, {0, 0, 0, 0}},
               "sent: stop, after a zoom stop"},
        // A focus frame ends the pan on the camera: the record ends it too.
        InStep{"FocusEndsTheRecordedPan",
               {"right", "focus-near", "tele"},
               {{0, 0x02, 6, 6}, {0, 0, 6, 6}, {1, 0, 0, 0}, {0, 0x20, 0, 0}, {0, 0, 0, 0}},
               "stopped camera 1's zoom tele on exit"},
        // The module's stop starts a recorded tour again, and ptzctl says so.
        InStep{"TheExitStopLeavesTheTourRunning",
               {"tour", "right"},
               {{0, 0x23, 0, 0x15}, {0, 0x02, 6, 6}, {0, 0, 0, 0}, {0, 0x23, 0, 0x15}},
               "ptzctl: stopped camera 1's pan right on exit; its tour runs on"},
        InStep{"ATourStoppedStaysStopped",
               {"tour", "tour-stop", "right"},
               {{0, 0x23, 0, 0x15}, {0, 0x02, 0, 0}, {0, 0, 0, 0}, {0, 0x02, 6, 6}, {0, 0, 0, 0}},
               "ptzctl: stopped camera 1's pan right on exit\n"}),
    [](const testing::TestParamInfo<InStep>& param_info) {
      return std::string(param_info.param.name);
    });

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

TEST(PtzctlExit, WhatNeedsNoLineRunsWithoutOne) {
  for (const char* command : {"help", "info", "quit"}) {
    Child run = start({command});
    const Ended ended = finish(run);
    EXPECT_EQ(ended.status, 0) << command << ": " << ended.err;
    EXPECT_EQ(ended.err, "") << command;
  }
  Child run = start({"--script", "/nonexistent/tour.ptz"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err,
            "ptzctl: cannot read script /nonexistent/tour.ptz: No such file or directory\n");
}

TEST(PtzctlExit, AScriptIsCheckedWholeBeforeItsFirstLineRuns) {
  struct Script {
    const char* text;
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
    const std::string path = ::testing::TempDir() + "ptzctl_exit_script.ptz";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(script.text, file);
    std::fclose(file);
    Child run = start({"--port", line.path(), "--script", path});
    const Ended ended = finish(run);
    EXPECT_EQ(ended.status, 2) << script.text;
    EXPECT_EQ(ended.err, "ptzctl: " + path + script.message + " (try 'ptzctl --help')\n");
    EXPECT_TRUE(line.frames().empty()) << script.text;
    ::unlink(path.c_str());
  }
}

TEST(PtzctlExit, ALineThatGoesAwayEndsTheRunAtItsFirstFailure) {
  for (const bool piped : {false, true}) {
    Line line;
    const std::vector<std::string> commands{"right", "wait", "1000", "left", "wait", "1000", "up"};
    std::vector<std::string> args{"--port", line.path()};
    if (!piped) {
      args.insert(args.end(), commands.begin(), commands.end());
    }
    Child run = start(args);
    if (piped) {
      write_text(run, "right\nwait 1000\nleft\nwait 1000\nup\n");
    }
    line.read_until(1);
    line.hang_up();
    const Ended ended = finish(run);
    EXPECT_EQ(ended.status, 1) << ended.out << ended.err;
    // The module's own message is shown as its, once; then ptzctl's.
    EXPECT_NE(ended.err.find("ptzctl: module: write: Input/output error\n"
                             "ptzctl: the line went away (Input/output error)\n"),
              std::string::npos)
        << ended.err;
    EXPECT_EQ(ended.out.find("  up"), std::string::npos) << "ran on: " << ended.out;
    EXPECT_NE(ended.err.find("ptzctl: could not stop camera 1's pan right on exit"),
              std::string::npos)
        << ended.err;
  }
}

TEST(PtzctlExit, ThePortIsPutBackAsItWas) {
  struct Case {
    std::vector<std::string> options;
    speed_t while_running;
  };
  for (const Case& speed :
       {Case{{}, B2400}, Case{{"--baud", "9600"}, B9600}, Case{{"-b", "4800"}, B4800}}) {
    Line line;
    termios before = line.settings();
    ::cfsetispeed(&before, B19200);
    ::cfsetospeed(&before, B19200);
    before.c_cflag |= PARENB | CSTOPB;
    line.set(before);
    before = line.settings();
    std::vector<std::string> args{"--port", line.path()};
    args.insert(args.end(), speed.options.begin(), speed.options.end());
    args.insert(args.end(), {"right", LONG_WAIT});
    Child run = start(args);
    line.read_until(1);
    const termios during = line.settings();
    EXPECT_EQ(::cfgetospeed(&during), speed.while_running);
    EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB | CSIZE), static_cast<tcflag_t>(CS8));
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    static_cast<void>(finish(run));
    const termios after = line.settings();
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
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
  EXPECT_EQ(has("line editing and history"), LINE_EDITING) << ended.out;
}

}  // namespace
