#include "interactive.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ptzctl {
namespace {

constexpr int REDRAW_MS = 200;

// The terminal as it was, for the signal handler to put back.
termios saved_terminal{};
volatile std::sig_atomic_t terminal_saved = 0;

constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";

void restore_terminal() {
  if (terminal_saved != 0) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    terminal_saved = 0;
    [[maybe_unused]] const ssize_t ignored =
        ::write(STDOUT_FILENO, SHOW_CURSOR.data(), SHOW_CURSOR.size());
  }
}

extern "C" void on_fatal_signal(int signal_number) {
  restore_terminal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

extern "C" void restore_at_exit() { restore_terminal(); }

constexpr std::array HANDLED_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

// Raw keys for the session's length; the old settings come back when it
// ends, by whatever way.
class RawTerminal {
 public:
  RawTerminal() {
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
      throw pelco::LineError("--interactive needs a terminal: " + pelco::errno_text(errno));
    }
    terminal_saved = 1;
    static bool registered = false;
    if (!registered) {
      std::atexit(restore_at_exit);
      registered = true;
    }
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : HANDLED_SIGNALS) {
      sigaction(signal_number, &action, nullptr);
    }
    termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // a stopped program would leave keys raw
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    write_text("\x1b[?25l");
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal() {
    restore_terminal();
    for (const int signal_number : HANDLED_SIGNALS) {
      std::signal(signal_number, SIG_DFL);
    }
  }

  static void write_text(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
      if (written <= 0) {
        if (written < 0 && errno == EINTR) {
          continue;
        }
        return;
      }
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }
};

struct Key {
  std::string command;  // "" for none
  int argument = -1;
  bool quit = false;
};

// Takes one key from the front of `pending`; returns false when what is
// there is only the start of an escape sequence.
bool take_key(std::string& pending, Key& key) {
  key = Key{};
  if (pending.empty()) {
    return false;
  }
  const char first = pending[0];
  if (first == '\x1b') {
    if (pending.size() < 3) {
      return false;
    }
    const char final = pending[2];
    if (pending[1] == '[' || pending[1] == 'O') {
      switch (final) {
        case 'A':
          key.command = "up";
          break;
        case 'B':
          key.command = "down";
          break;
        case 'C':
          key.command = "right";
          break;
        case 'D':
          key.command = "left";
          break;
        default:
          break;
      }
    }
    pending.erase(0, 3);
    return true;
  }
  pending.erase(0, 1);
  if (first == 'q' || first == 'Q') {
    key.quit = true;
  } else if (first == ' ') {
    key.command = "stop";
  } else if (first == '+' || first == '=') {
    key.command = "tele";
  } else if (first == '-' || first == '_') {
    key.command = "wide";
  } else if (first >= '0' && first <= '9') {
    key.command = "preset-go";
    key.argument = first - '0';
  }
  return true;
}

class Screen {
 public:
  Screen(const Session& session, const Simulation* simulation, std::string line_name)
      : session_(session), simulation_(simulation), line_name_(std::move(line_name)) {}

  void show_call(const std::string& text, const Outcome& outcome,
                 const std::vector<std::string>& frames) {
    last_ = text + " -> " + (outcome.has_result ? std::to_string(outcome.result) : "") + "  " +
            outcome.meaning;
    if (!outcome.ok) {
      last_ += "  (refused or failed)";
    }
    frames_ = frames;
  }

  void draw() const {
    std::string text = "\x1b[H\x1b[2J";
    text += "ptzctl: camera " + std::to_string(session_.address()) + " on " + line_name_ + "\r\n";
    text += "keys: arrows move, space stop, + / - zoom, 0-9 go to preset, q quit\r\n\r\n";
    text += "last: " + (last_.empty() ? std::string("(none yet)") : last_) + "\r\n";
    for (const auto& frame : frames_) {
      text += "  line: " + frame + "\r\n";
    }
    if (simulation_ != nullptr) {
      text += "\r\n";
      const std::string cameras = simulation_->camera_lines();
      for (std::size_t start = 0; start < cameras.size();) {
        const auto end = cameras.find('\n', start);
        text += cameras.substr(start, end - start) + "\r\n";
        start = end == std::string::npos ? cameras.size() : end + 1;
      }
    }
    RawTerminal::write_text(text);
  }

 private:
  const Session& session_;
  const Simulation* simulation_;
  std::string line_name_;
  std::string last_;
  std::vector<std::string> frames_;
};

}  // namespace

int run_interactive(Session& session, Simulation* simulation, const std::string& line_name) {
  if (::isatty(STDIN_FILENO) == 0) {
    throw pelco::LineError("--interactive needs a terminal on standard input");
  }
  const RawTerminal terminal;
  Screen screen(session, simulation, line_name);
  screen.draw();
  std::string pending;
  for (;;) {
    pollfd wanted{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, REDRAW_MS);
    if (ready < 0 && errno != EINTR) {
      return EXIT_FAILURE;
    }
    if (ready > 0) {
      std::array<char, 64> buffer{};
      const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (got == 0 && (wanted.revents & POLLHUP) != 0) {
        return EXIT_SUCCESS;  // the terminal has gone
      }
      if (got > 0) {
        pending.append(buffer.data(), static_cast<std::size_t>(got));
      }
    } else if (!pending.empty() && pending[0] == '\x1b') {
      pending.erase(0, 1);  // a lone escape key
    }
    bool changed = simulation != nullptr;  // the simulated camera moves on its own
    Key key;
    while (take_key(pending, key)) {
      if (key.quit) {
        return EXIT_SUCCESS;
      }
      if (key.command.empty()) {
        continue;
      }
      Call call{find_command(key.command), {}, key.command};
      if (key.argument >= 0) {
        call.args.push_back(key.argument);
        call.text += " " + std::to_string(key.argument);
      }
      const Outcome outcome = session.run(call);
      std::vector<std::string> frames;
      if (simulation != nullptr && session.fd() >= 0) {
        frames = simulation->collect(session.fd());
      }
      screen.show_call(call.text, outcome, frames);
      changed = true;
    }
    if (simulation != nullptr) {
      simulation->tick();
    }
    if (changed) {
      screen.draw();
    }
  }
}

}  // namespace ptzctl
