// ptzctl's terminal front ends on a pseudo-terminal the test holds the
// master of, as a terminal would: the keyboard mode (ncurses) takes the
// keys of a vt100 and the prompt (libedit) completes and runs a line. Runs
// wherever the build has them, the ARM builds and their board included,
// where no tmux is at hand. What the screen shows mid-run is drawn in
// pieces; what ptzctl says once it has left the screen is whole. Keys go in
// as a person types them: once the terminal is in the raw mode of a reader
// of keys (a line typed ahead while ptzctl runs a command meets the
// terminal's own line editing, which takes Ctrl-D for itself).
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ptzctl_run.hpp"
#include "tests/support/camera_pty.hpp"
#include "tests/support/child.hpp"

namespace {

const int TIMEOUT_MS = support::TIMEOUT_MS;

// ptzctl with a fresh pseudo-terminal as its controlling terminal.
class OnTerminal {
 public:
  explicit OnTerminal(const std::vector<std::string>& args)
      : ptzctl_(command_line(args), launch(sized(terminal_))) {}

  // Reads until what came holds `text`; false when it never does.
  bool wait_for(const std::string& text) {
    while (screen_.find(text) == std::string::npos) {
      if (!terminal_.read_some(screen_, TIMEOUT_MS)) {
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
      if (::tcgetattr(terminal_.master(), &settings) == 0 && (settings.c_lflag & ICANON) == 0U) {
        return true;
      }
      if (!terminal_.read_some(screen_, 10) && terminal_.ended()) {
        break;
      }
    }
    ADD_FAILURE() << "the terminal never went raw";
    return false;
  }

  void type(const std::string& keys) { terminal_.send(keys); }

  // Reads to the end (the terminal hangs up once ptzctl is gone); the exit
  // status, or 128 + the signal.
  int finish() {
    while (terminal_.read_some(screen_, TIMEOUT_MS)) {
    }
    if (!terminal_.ended()) {
      ADD_FAILURE() << "ptzctl went quiet";
      ptzctl_.signal(SIGKILL);
    }
    return ptzctl_.finish();
  }

  [[nodiscard]] const std::string& screen() const { return screen_; }

 private:
  static std::vector<std::string> command_line(const std::vector<std::string>& args) {
    std::vector<std::string> program_and_args{PTZCTL_PATH, "--module", MODULE_PATH};
    program_and_args.insert(program_and_args.end(), args.begin(), args.end());
    return program_and_args;
  }
  static support::Launch launch(const std::string& terminal) {
    support::Launch launch;
    launch.terminal = terminal;
    launch.environment = {"TERM=vt100"};
    return launch;
  }
  // The terminal's path, once it has the size of a screen.
  static const std::string& sized(const support::CameraPty& terminal) {
    const winsize size{30, 100, 0, 0};
    EXPECT_EQ(::ioctl(terminal.master(), TIOCSWINSZ, &size), 0);
    return terminal.path();
  }

  support::CameraPty terminal_{support::CameraPty::Slave::terminal};
  support::Child ptzctl_;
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

TEST(TerminalLine, AKeyboardOnALineThatGoesAwayShowsItInTheStatusLine) {
  if (!TERMINAL_SUPPORT) {
    GTEST_SKIP() << "this build has no keyboard mode";
  }
  ptzctl_run::Line line;
  OnTerminal run({"--port", line.path(), "--interactive"});
  ASSERT_TRUE(run.wait_for("keys: arrows move")) << run.screen();
  ASSERT_TRUE(run.wait_for_raw_mode());
  run.type(RIGHT);
  line.read_until(1);
  line.hang_up();
  run.type(LEFT);
  // The module's perror is caught and shown as its, not written over the
  // screen; q still quits, and the run failed.
  ASSERT_TRUE(run.wait_for("module: write: Input/output error")) << run.screen();
  ASSERT_TRUE(run.wait_for("the line went away (Input/output error)")) << run.screen();
  run.type("q");
  EXPECT_EQ(run.finish(), 1) << run.screen();
  const std::string& screen = run.screen();
  for (auto at = screen.find("write: Input/output error"); at != std::string::npos;
       at = screen.find("write: Input/output error", at + 1)) {
    EXPECT_TRUE(at >= 8 && screen.compare(at - 8, 8, "module: ") == 0)
        << "a bare module message at " << at << " in:\n"
        << screen;
  }
  EXPECT_NE(screen.find("ptzctl: the line went away (Input/output error)"), std::string::npos)
      << screen;
}

}  // namespace
