#include "signals.hpp"

#include <array>
#include <csignal>

namespace ptzctl {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void note_signal(int signal_number) {
  if (received == 0) {
    received = signal_number;
  }
}

constexpr std::array STOP_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal_number : STOP_SIGNALS) {
    sigaction(signal_number, &action, nullptr);
  }
}

int stop_signal() { return received; }

}  // namespace ptzctl
