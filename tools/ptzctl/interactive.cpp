#include "ptzctl/interactive.hpp"

#ifndef PTZCTL_HAVE_CURSES

namespace ptzctl {

int run_interactive(Session& /*session*/, Simulation* /*simulation*/,
                    const std::string& /*line_name*/, std::optional<int> /*speed*/) {
  return 2;
}

}  // namespace ptzctl

#else

#include <curses.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "line/termios.hpp"
#include "ptzctl/screen.hpp"
#include "ptzctl/signals.hpp"

namespace ptzctl {
namespace {

constexpr int POLL_MS = 100;  // how often the simulated camera is redrawn
constexpr int ESCAPE_DELAY_MS = 25;

bool curses_active = false;

extern "C" void end_curses_at_exit() {
  if (curses_active) {
    endwin();
    curses_active = false;
  }
}

// The terminal in curses mode for the session's length: the alternate
// screen, keys decoded by the terminal's description, no echo; endwin()
// puts it back whichever way the session ends.
class Curses {
 public:
  Curses() {
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
      throw line::LineError("--interactive needs a terminal on standard input and output");
    }
    set_escdelay(ESCAPE_DELAY_MS);
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
      throw line::LineError("--interactive: this terminal is not known (TERM)");
    }
    curses_active = true;
    static const bool registered = std::atexit(end_curses_at_exit) == 0;
    static_cast<void>(registered);
    cbreak();  // Ctrl-C and Ctrl-Z still signal; ptzctl then stops the camera
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    curs_set(0);
    timeout(POLL_MS);
  }
  Curses(const Curses&) = delete;
  Curses& operator=(const Curses&) = delete;
  ~Curses() {
    end_curses_at_exit();
    delscreen(screen_);
  }

  // Ctrl-Z: every camera stopped, the terminal as it was, then suspended;
  // once continued, the screen comes back whole.
  static void suspend(Session& session, Screen& screen) {
    const auto stops = session.stop_running(true);
    screen.sent_by_itself(stops.empty() ? "(suspended)" : "stopped before suspending");
    endwin();
    for (const auto& stop : stops) {
      std::fprintf(stderr, "%s\n", exit_stop_line(stop, "before suspending").c_str());
    }
    std::fflush(stderr);
    suspend_now();
    reset_prog_mode();
    clearok(curscr, TRUE);
    refresh();
  }

 private:
  SCREEN* screen_ = nullptr;
};

}  // namespace

int run_interactive(Session& session, Simulation* simulation, const std::string& line_name,
                    std::optional<int> speed) {
  const Curses terminal;
  Screen screen(session, simulation, line_name, speed);
  // The module's messages would land on the screen: the status line shows
  // them instead.
  session.on_module_message([&screen](const std::string& text) { screen.module_message(text); });
  screen.draw();
  int status = EXIT_SUCCESS;
  for (;;) {
    const int key = getch();
    if (stop_signal() != 0) {
      status = EXIT_FAILURE;  // main ends as the signal asked
      break;
    }
    if (suspend_asked()) {
      Curses::suspend(session, screen);
      screen.draw();
      continue;
    }
    if (key == ERR) {
      // Nothing typed: the simulated camera moves on by itself. A terminal
      // that has gone (a hang-up) reads as nothing at once, again and again.
      if (::isatty(STDIN_FILENO) == 0) {
        break;
      }
      if (simulation != nullptr) {
        simulation->tick();
        screen.draw();
      }
      continue;
    }
    if (!screen.on_key(key)) {
      break;
    }
    if (simulation != nullptr) {
      simulation->tick();
    }
    screen.draw();
  }
  session.on_module_message(nullptr);
  return status;
}

}  // namespace ptzctl

#endif
