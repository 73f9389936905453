/*
 * Keeps the first stop signal in a flag for the program to poll; install_stop_signals has to run
 * first, since it fills the mask that waiting_mask hands out and unblock_stop_signals sets.
 */
#include "ptzcam/signals.hpp"

#include <array>
#include <csignal>
#include <cstdlib>

namespace ptzcam {
namespace {

volatile std::sig_atomic_t received = 0;
sigset_t unblocked_mask;

constexpr std::array STOP_SIGNALS{SIGINT, SIGTERM, SIGHUP};

extern "C" void note_signal(int signal_number) {
  if (received == 0) {
    received = signal_number;
  }
}

}  // namespace

void install_stop_signals() {
  sigset_t stop_set;
  sigemptyset(&stop_set);
  for (const int signal_number : STOP_SIGNALS) {
    sigaddset(&stop_set, signal_number);
  }
  sigset_t before;
  sigprocmask(SIG_BLOCK, &stop_set, &before);
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : STOP_SIGNALS) {
    sigaction(signal_number, &action, nullptr);
    // Taken out of the mask found at the start, so the signals get in even when the caller had
    // them blocked.
    sigdelset(&before, signal_number);
  }
  unblocked_mask = before;
}

int stop_signal() { return received; }

const sigset_t& waiting_mask() { return unblocked_mask; }

void unblock_stop_signals() { sigprocmask(SIG_SETMASK, &unblocked_mask, nullptr); }

void end_by_signal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  // Still blocked, the raised signal would stay pending and the default action would not end the
  // process.
  unblock_stop_signals();
  std::raise(signal_number);
  // Not reached for the stop signals; the shell's convention otherwise.
  std::_Exit(128 + signal_number);
}

}  // namespace ptzcam
