// ptzctl's ways out, over a pseudo-terminal the test reads as the camera
// would: whatever ends the run (the last command, the end of its input, a
// bad line, a lost output, SIGINT, SIGTERM, SIGHUP in the middle of a wait,
// a line that goes away), a movement or zoom ptzctl started and left
// running is stopped, the stop is the last frame on the line, ptzctl says
// what it stopped, and the port is put back as it was.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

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

}  // namespace
