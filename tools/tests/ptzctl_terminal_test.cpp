// ptzctl's terminal front ends on a pseudo-terminal the test holds the
// master of, as a terminal would: the keyboard mode (ncurses) takes the
// keys of a vt100 and the prompt (libedit) completes and runs a line. Runs
// wherever the build has them, the ARM builds and their board included,
// where no tmux is at hand. What the screen shows mid-run is drawn in
// pieces; what ptzctl says once it has left the screen is whole. Keys go in
// as a person types them: once the terminal is in the raw mode of a reader
// of keys (a line typed ahead while ptzctl runs a command meets the
// terminal's own line editing, which takes Ctrl-D for itself).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "emulated_command.hpp"

namespace {

// Generous: ptzctl may run under an emulator, on an emulated board.
constexpr int TIMEOUT_MS = 60000;

// ptzctl with a fresh pseudo-terminal as its controlling terminal.
class OnTerminal {
 public:
  explicit OnTerminal(const std::vector<std::string>& args) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    const std::string slave = ::ptsname(master_);
    const winsize size{30, 100, 0, 0};
    EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    std::vector<std::string> program_and_args{PTZCTL_PATH, "--module", MODULE_PATH};
    program_and_args.insert(program_and_args.end(), args.begin(), args.end());
    const std::vector<std::string> command = emulated_command(std::move(program_and_args));
    pid_ = ::fork();
    if (pid_ == 0) {
      // A new session: the first terminal it opens is its controlling one.
      ::setsid();
      const int terminal = ::open(slave.c_str(), O_RDWR);
      if (terminal < 0) {
        ::_exit(126);
      }
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        ::dup2(terminal, fd);
      }
      ::setenv("TERM", "vt100", 1);
      exec_command(command);
    }
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;
  ~OnTerminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
  }

  // Reads until what came holds `text`; false when it never does.
  bool wait_for(const std::string& text) {
    while (screen_.find(text) == std::string::npos) {
      if (!read_some(TIMEOUT_MS)) {
        return false;
      }
    }
    return true;
  }

  // Reads until the terminal (whose settings master and slave share) is no
  // longer canonical: ncurses or libedit reads keys.
  bool wait_for_raw_mode() {
    for (int waited = 0; waited < TIMEOUT_MS; waited += 10) {
      termios settings{};
      if (::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ICANON) == 0U) {
        return true;
      }
      if (!read_some(10) && ended_) {
        break;
      }
    }
    ADD_FAILURE() << "the terminal never went raw";
    return false;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads to the end (the terminal hangs up once ptzctl is gone); the exit
  // status, or 128 + the signal.
  int finish() {
    while (read_some(TIMEOUT_MS)) {
    }
    if (!ended_) {
      ADD_FAILURE() << "ptzctl went quiet";
      ::kill(pid_, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  [[nodiscard]] const std::string& screen() const { return screen_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd wanted{master_, POLLIN, 0};
    if (::poll(&wanted, 1, timeout_ms) <= 0) {
      return false;
    }
    std::array<char, 4096> buffer{};
    const ssize_t got = ::read(master_, buffer.data(), buffer.size());
    if (got <= 0) {
      ended_ = true;  // EIO: no slave open any more
      return false;
    }
    screen_.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string screen_;
};

// Keys typed at once, then what must show before the next keys.
struct Typed {
  std::string keys;
  std::string then;
};

struct Session {
  const char* name;
  std::vector<std::string> args;
  const char* ready;               // on the screen once ptzctl starts
  std::vector<Typed> typed;        // one after the other
  std::vector<std::string> after;  // what ptzctl said, in this order
};

class Terminal : public testing::TestWithParam<Session> {};

TEST_P(Terminal, TakesTheKeys) {
  const Session& session = GetParam();
  OnTerminal run(session.args);
  ASSERT_TRUE(run.wait_for(session.ready)) << run.screen();
  for (const auto& typed : session.typed) {
    ASSERT_TRUE(run.wait_for_raw_mode()) << run.screen();
    run.type(typed.keys);
    ASSERT_TRUE(run.wait_for(typed.then)) << run.screen();
  }
  EXPECT_EQ(run.finish(), 0) << run.screen();
  std::size_t at = 0;
  for (const auto& text : session.after) {
    at = run.screen().find(text, at);
    ASSERT_NE(at, std::string::npos) << "no '" << text << "' in order in:\n" << run.screen();
  }
}

// vt100 keys in keypad mode, which ncurses turns on: Right is ESC O C.
const std::string RIGHT = "\033OC";
const std::string LEFT = "\033OD";

std::vector<Session> sessions() {
  std::vector<Session> all;
  if (TERMINAL_SUPPORT) {
    // Right, Space (stop), Left, q: the camera saw four frames, the last
    // the exit's stop of the pan left.
    all.push_back({"keyboard",
                   {"--simulate", "--interactive"},
                   "keys: arrows move",
                   {{RIGHT + " " + LEFT + "q", ""}},
                   {"ptzctl: stopped camera 1's pan left on exit", "summary: 4 frames (cam 1: 4)",
                    "cam 1: pan", ", still"}});
  }
  if (LINE_EDITING) {
    // Tab completes "dow"; Ctrl-D ends the input.
    all.push_back({"prompt",
                   {"--simulate"},
                   "ptzctl>",
                   {{"dow\t\r", "sent: move down"}, {"\004", ""}},
                   {"sent: move down", "ptzctl: stopped camera 1's tilt down on exit"}});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Ptzctl, Terminal, testing::ValuesIn(sessions()),
                         [](const testing::TestParamInfo<Session>& entry) {
                           return std::string(entry.param.name);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Terminal);

}  // namespace
