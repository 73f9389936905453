// The service's two watchers: the dead-man timer that ends every move by
// itself, and the line keeper that reopens a lost line.
#include <algorithm>

#include "log.hpp"
#include "service.hpp"

namespace ptzd {
namespace {

using Clock = std::chrono::steady_clock;
// The wait before each try to reopen the line doubles after a failure up to the cap: 500, 1000,
// 2000, 4000, 8000, then 8000 again.
constexpr std::chrono::milliseconds FIRST_RETRY{500};
constexpr std::chrono::milliseconds LAST_RETRY{8000};

}  // namespace

void Service::lost(const std::string& reason) {
  // Called under the lock, from a failed call.
  log_line("line " + line_name_ + " lost: " + reason + "; reopening");
  line_.reset();
  line_fault_ = reason;
  for (auto& [address, state] : states_) {
    if (state.drive.any()) {
      // Nobody knows what it does now; stop it when the line returns.
      stop_on_return_.insert(address);
    }
    // Comes after the any() test above, which needs the old drive. Only the speed is kept; the
    // other fields go back to their defaults.
    state.drive = Drive{.speed = state.drive.speed};
    state.deadline.reset();
  }
  line_changed_.notify_all();
}

// Sleeps until the earliest deadline, then stops what is due. Every wake, early or spurious,
// searches states_ afresh, so a deadline moved or cleared in the meantime is honoured. The waits
// give up the lock while they sleep.
void Service::watch_deadlines() {
  std::unique_lock hold(lock_);
  while (!ending_) {
    std::optional<Clock::time_point> next;
    for (const auto& [address, state] : states_) {
      if (state.deadline && (!next || *state.deadline < *next)) {
        next = state.deadline;
      }
    }
    if (!next) {
      deadline_changed_.wait(hold);
      continue;
    }
    if (Clock::now() < *next) {
      deadline_changed_.wait_until(hold, *next);
      continue;
    }
    const auto now = Clock::now();
    for (auto& [address, state] : states_) {
      if (!state.deadline || *state.deadline > now) {
        continue;
      }
      // Cleared before the stop is tried: a deadline left in the past would send the loop round
      // again at once, without sleeping.
      state.deadline.reset();
      if (!line_) {
        continue;  // stopped when the line returns
      }
      const auto stopped = full_stop(address);
      log_line("camera " + std::to_string(address) + ": move timed out, " +
               (stopped ? std::string("stopped") : "stop failed: " + stopped.message));
    }
  }
}

void Service::reopen_line() {
  std::unique_lock hold(lock_);
  auto pause = FIRST_RETRY;
  while (!ending_) {
    if (line_) {
      pause = FIRST_RETRY;
      line_changed_.wait(hold);
      continue;
    }
    // The predicate looks at ending_ alone, so other notices do not cut the pause short, and true
    // means the service is ending.
    if (line_changed_.wait_for(hold, pause, [this] { return ending_; })) {
      break;
    }
    // opener_ runs without the lock, so a slow open does not hold up whoever else needs it.
    hold.unlock();
    std::unique_ptr<CameraLine> opened;
    std::string why;
    try {
      opened = opener_();
    } catch (const std::exception& error) {
      why = error.what();
    }
    hold.lock();
    if (!opened) {
      pause = std::min(pause * 2, LAST_RETRY);
      log_line("line " + line_name_ + " still down: " + why + "; next try in " +
               std::to_string(pause.count()) + " ms");
      continue;
    }
    line_ = std::move(opened);
    line_fault_.clear();
    log_line("line " + line_name_ + " is back");
    const auto to_stop = std::move(stop_on_return_);
    // A moved-from set has unspecified contents, so it is emptied before it collects addresses
    // again.
    stop_on_return_.clear();
    for (const int address : to_stop) {
      const auto stopped = full_stop(address);
      log_line("camera " + std::to_string(address) + ": moving when the line went, " +
               (stopped ? std::string("stopped") : "stop failed: " + stopped.message));
    }
  }
}

}  // namespace ptzd
