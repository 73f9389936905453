// ptzctl's ways out, over a pseudo-terminal the test reads as the camera
// would: whatever ends the run (the last command, the end of its input, a
// bad line, a lost output, SIGINT, SIGTERM, SIGHUP in the middle of a wait),
// a movement or zoom ptzctl started and left running is stopped, the stop
// is the last frame on the line, and ptzctl says what it stopped. Bad
// options and arguments are refused before anything is sent.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "emulated_command.hpp"

namespace {

// Generous: ptzctl may run under an emulator or a sanitizer.
constexpr int TIMEOUT_MS = 60000;
constexpr std::size_t FRAME = 7;

using Frame = std::array<std::uint8_t, FRAME>;

Frame stop_frame(std::uint8_t address) { return {0xFF, address, 0, 0, 0, 0, address}; }

std::string hex(const std::vector<Frame>& frames) {
  std::string text;
  for (const auto& frame : frames) {
    for (const auto byte : frame) {
      std::array<char, 4> cell{};
      std::snprintf(cell.data(), cell.size(), "%02X ", byte);
      text += cell.data();
    }
    text += "| ";
  }
  return text;
}

// The camera's end of a line: a pseudo-terminal whose slave ptzctl opens.
class Line {
 public:
  Line() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    path_ = ::ptsname(master_);
    // Held open, so nothing written is lost when ptzctl closes its side.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() {
    ::close(slave_);
    ::close(master_);
  }

  [[nodiscard]] const std::string& path() const { return path_; }

  // Reads until `count` frames have come in all (or the time is up).
  void read_until(std::size_t count) {
    while (bytes_.size() < count * FRAME) {
      if (!read_some(TIMEOUT_MS)) {
        ADD_FAILURE() << "only " << bytes_.size() << " bytes came";
        return;
      }
    }
  }

  // Everything that came, once the writer has finished.
  std::vector<Frame> frames() {
    while (read_some(100)) {
    }
    EXPECT_EQ(bytes_.size() % FRAME, 0U) << "a frame was cut short";
    std::vector<Frame> frames(bytes_.size() / FRAME);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      frames[i / FRAME][i % FRAME] = bytes_[i];
    }
    return frames;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd wanted{master_, POLLIN, 0};
    if (::poll(&wanted, 1, timeout_ms) <= 0) {
      return false;
    }
    std::array<std::uint8_t, 256> buffer{};
    const ssize_t got = ::read(master_, buffer.data(), buffer.size());
    if (got <= 0) {
      return false;
    }
    bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + got);
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::vector<std::uint8_t> bytes_;
};

struct Child {
  pid_t pid = -1;
  int in = -1;  // ptzctl's standard input, to write lines into
  int out = -1;
  int err = -1;
};

// Starts ptzctl (under the emulator of a cross build). Its standard output
// goes to /dev/full when `full_output`.
Child start(const std::vector<std::string>& args, bool full_output = false) {
  std::vector<std::string> program_and_args{PTZCTL_PATH, "--module", MODULE_PATH};
  program_and_args.insert(program_and_args.end(), args.begin(), args.end());
  const std::vector<std::string> full = emulated_command(std::move(program_and_args));
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  EXPECT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    if (full_output) {
      const int full_device = ::open("/dev/full", O_WRONLY);
      ::dup2(full_device, STDOUT_FILENO);
    } else {
      ::dup2(out[1], STDOUT_FILENO);
    }
    ::dup2(err[1], STDERR_FILENO);
    exec_command(full);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

void write_text(const Child& run, const std::string& text) {
  ASSERT_EQ(::write(run.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string read_to_end(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    pollfd wanted{fd, POLLIN, 0};
    if (::poll(&wanted, 1, TIMEOUT_MS) <= 0) {
      ADD_FAILURE() << "ptzctl did not finish";
      break;
    }
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

struct Ended {
  int status = -1;  // exit code, or 128 + the signal
  std::string out;
  std::string err;
};

Ended finish(Child& run) {
  ::close(run.in);
  Ended ended;
  ended.out = read_to_end(run.out);
  ended.err = read_to_end(run.err);
  int status = 0;
  while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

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
    ASSERT_EQ(::kill(run.pid, way.signal_number), 0);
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

TEST(PtzctlExit, EveryCameraLeftMovingIsStoppedTheBoundOneLast) {
  // The zoom frame to camera 2 carries the movement the module has
  // recorded, so camera 2 pans as well as zooming.
  Line line;
  Child run = start({"--port", line.path(), "right", "address", "2", "tele"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_NE(ended.err.find("stopped camera 1's pan right on exit\nptzctl: stopped camera 2's pan "
                           "right and zoom tele on exit"),
            std::string::npos)
      << ended.err;
  const auto frames = line.frames();
  ASSERT_GE(frames.size(), 4U);
  EXPECT_EQ(frames[frames.size() - 2], stop_frame(1)) << hex(frames);
  EXPECT_EQ(frames.back(), stop_frame(2)) << hex(frames);
}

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

INSTANTIATE_TEST_SUITE_P(
    Ptzctl, Refusals,
    testing::Values(
        Refusal{{"--address", "0", "right"},
                "--address: '0' is not a camera address from 1 to 100"},
        Refusal{{"--address=101", "right"},
                "--address: '101' is not a camera address from 1 to 100"},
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
