/*
 * Turns signals into two flags: the handlers only store into them, and the rest of the program
 * polls stop_signal() and suspend_asked() when it suits.
 */
#include "ptzctl/signals.hpp"

#include <array>
#include <csignal>

namespace ptzctl {
namespace {

volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t suspend = 0;

extern "C" void note_signal(int signal_number) {
  if (received == 0) {
    // The first signal is kept: after SIGINT, a later SIGTERM changes nothing.
    received = signal_number;
  }
}

extern "C" void note_suspend(int /*signal_number*/) { suspend = 1; }

constexpr std::array STOP_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void catch_stop_signals() {
  for (const int signal_number : STOP_SIGNALS) {
    install(signal_number, note_signal);
  }
  // Caught before ncurses starts, which then leaves Ctrl-Z to ptzctl.
  install(SIGTSTP, note_suspend);
}

int stop_signal() { return received; }

bool suspend_asked() { return suspend != 0; }

void suspend_now() {
  // Cleared before the stop, so a Ctrl-Z after the program continues counts anew.
  suspend = 0;
  install(SIGTSTP, SIG_DFL);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigset_t before{};
  // Were it still blocked, the raised SIGTSTP would stay pending and nothing would stop here.
  sigprocmask(SIG_UNBLOCK, &only, &before);
  std::raise(SIGTSTP);  // stops here until continued
  sigprocmask(SIG_SETMASK, &before, nullptr);
  install(SIGTSTP, note_suspend);
}

}  // namespace ptzctl
