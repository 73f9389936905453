// What a command call leaves of its caller's own state: the thread's cancel
// state and type, its errno and signal mask, the process's SIGPIPE action
// and the port's file status flags are as the caller had them, whether the
// call's frames went out or failed, for callers that had cancellation
// enabled or disabled, deferred or asynchronous.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

struct CallerState {
  int cancel_state = -1;
  int cancel_type = -1;
  std::vector<int> blocked_signals;
  void (*sigpipe)(int) = nullptr;
  int port_flags = -1;

  friend bool operator==(const CallerState&, const CallerState&) = default;
};

std::ostream& operator<<(std::ostream& out, const CallerState& s) {
  out << "cancel " << (s.cancel_state == PTHREAD_CANCEL_ENABLE ? "enabled" : "disabled") << " "
      << (s.cancel_type == PTHREAD_CANCEL_DEFERRED ? "deferred" : "asynchronous")
      << ", blocked signals";
  for (const int signal : s.blocked_signals) {
    out << " " << signal;
  }
  return out << ", SIGPIPE action " << reinterpret_cast<void*>(s.sigpipe) << ", port flags 0x"
             << std::hex << s.port_flags << std::dec;
}

// Read without changing any of it: each setting is put back as found.
CallerState caller_state(int port) {
  CallerState s;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &s.cancel_state);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &s.cancel_type);
  pthread_setcanceltype(s.cancel_type, nullptr);
  pthread_setcancelstate(s.cancel_state, nullptr);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (int signal = 1; signal < SIGRTMIN; ++signal) {
    if (sigismember(&mask, signal) == 1) {
      s.blocked_signals.push_back(signal);
    }
  }
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  s.sigpipe = action.sa_handler;
  s.port_flags = fcntl(port, F_GETFL);
  return s;
}

struct NamedCall {
  const char* name;
  std::function<int(const ModuleApi&, int port)> call;
};

// Every command function, in an order where each has something to act on.
const NamedCall COMMANDS[] = {
    {"set_address", [](auto& m, int port) { return m.set_address(port, 1); }},
    {"set_speed", [](auto& m, int) { return m.set_speed(55); }},
    {"preset_move", [](auto& m, int) { return m.preset_move(5); }},
    {"preset_clear", [](auto& m, int) { return m.preset_clear(5); }},
    {"preset_input", [](auto& m, int) { return m.preset_input(5); }},
    {"aux", [](auto& m, int) { return m.aux(2, 1); }},
    {"autoscan", [](auto& m, int) { return m.autoscan(); }},
    {"menu", [](auto& m, int) { return m.menu(2); }},
    {"tour_move", [](auto& m, int) { return m.tour_move(); }},
    {"set_move", [](auto& m, int) { return m.set_move(PTZ_MOVE_LEFT); }},
    {"set_control",
     [](auto& m, int) { return m.set_control(PTZ_ZOOM_TELE | PTZ_FOCUS_FAR | PTZ_IRIS_OPEN); }},
    {"set_move_stop", [](auto& m, int) { return m.set_move_stop(); }},
    {"set_control_stop", [](auto& m, int) { return m.set_control_stop(); }},
    {"set_move_stop_all", [](auto& m, int) { return m.set_move(PTZ_STOP); }},
    {"set_move_tour_stop", [](auto& m, int) { return m.set_move(PTZ_TOUR_STOP); }},
    {"set_control_stop_all", [](auto& m, int) { return m.set_control(0); }},
};

struct Caller {
  int cancel_state;
  int cancel_type;
  bool writes_fail;
};

std::string caller_name(const Caller& c) {
  return std::string(c.cancel_state == PTHREAD_CANCEL_ENABLE ? "enabled" : "disabled") + "_" +
         (c.cancel_type == PTHREAD_CANCEL_DEFERRED ? "deferred" : "asynchronous") +
         (c.writes_fail ? "_writes_fail" : "_writes_go_through");
}

std::ostream& operator<<(std::ostream& out, const Caller& c) { return out << caller_name(c); }

struct CallerRun {
  const ModuleApi* api;
  int port;
  Caller caller;
  std::ostringstream problems;
};

void* call_every_command(void* context) {
  auto& run = *static_cast<CallerRun*>(context);
  // An extra blocked signal, so a module that reset the mask would show.
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
  pthread_setcanceltype(run.caller.cancel_type, nullptr);
  pthread_setcancelstate(run.caller.cancel_state, nullptr);
  for (const NamedCall& command : COMMANDS) {
    const CallerState before = caller_state(run.port);
    const std::size_t writes_before = watched_writes_started();
    errno = HOST_ERRNO;
    const int result = command.call(*run.api, run.port);
    const int error = errno;
    const bool wrote = watched_writes_started() != writes_before;
    const CallerState after = caller_state(run.port);
    if (after != before) {
      run.problems << command.name << ": " << before << " became " << after << "\n";
    }
    // A call that succeeds leaves errno alone, and so does one refused
    // before it wrote (a stop with nothing recorded to stop, since a
    // movement or zoom whose frame failed is not recorded); one whose
    // writes failed says why.
    const int expected = result < 0 && wrote ? EIO : HOST_ERRNO;
    if (error != expected) {
      run.problems << command.name << " returned " << result << " with errno "
                   << std::strerror(error) << "\n";
    }
  }
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  return nullptr;
}

class CallerStateKept : public ModuleTest, public ::testing::WithParamInterface<Caller> {};

TEST_P(CallerStateKept, AfterEveryCommand) {
  const Caller caller = GetParam();
  port.make_nonblocking();  // flags of the host's own to keep
  bind();
  watch_writes(port.fd());
  if (caller.writes_fail) {
    fail_writes_after(0, EIO, 1 << 20);
  }
  CallerRun run{&module.api(), port.fd(), caller, {}};
  CapturedStderr stderr_text;
  pthread_t thread{};
  ASSERT_EQ(pthread_create(&thread, nullptr, call_every_command, &run), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  EXPECT_EQ(run.problems.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Callers, CallerStateKept,
    ::testing::Values(Caller{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED, false},
                      Caller{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_ASYNCHRONOUS, false},
                      Caller{PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_DEFERRED, false},
                      Caller{PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_ASYNCHRONOUS, false},
                      Caller{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED, true},
                      Caller{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_ASYNCHRONOUS, true},
                      Caller{PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_DEFERRED, true},
                      Caller{PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_ASYNCHRONOUS, true}),
    [](const auto& test_info) { return caller_name(test_info.param); });

}  // namespace
}  // namespace vazedada::testing
