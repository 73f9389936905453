// The desk's watchers: the dead-man timer that ends every move by
// itself (and follows moves to a position for the observer), the line
// keeper that reopens a lost line, and what is done when a stalled line
// moves again. Each only queues stops and queries: none waits on the
// line.
#include <algorithm>

#include "ptzd/camera_desk.hpp"
#include "ptzd/log.hpp"

namespace ptzd {
namespace {

constexpr std::chrono::milliseconds FIRST_RETRY{500};
constexpr std::chrono::milliseconds LAST_RETRY{8000};

}  // namespace

void CameraDesk::lost(const std::string& reason) {
  // Called under the lock, from a job that failed.
  if (line_down_) {
    return;
  }
  log_line("line " + line_name_ + " lost: " + reason + "; reopening");
  line_down_ = true;
  line_fault_ = reason;
  if (observer_ != nullptr) {
    observer_->line_changed(false, reason);
  }
  for (auto& [address, state] : states_) {
    // Nobody knows what it does now; every camera is stopped when the
    // line returns.
    state.drive = Drive{.speed = state.drive.speed};
    state.deadline.reset();
    tell_moves(address);
  }
  line_changed_.notify_all();
}

void CameraDesk::observe(DeskObserver* observer) {
  const std::lock_guard hold(lock_);
  observer_ = observer;
  for (const int address : cameras_) {
    auto& tracking = tracking_[address];
    tracking.told_pan_tilt = tracking.told_zoom = MoveStatus::idle;
    tell_moves(address);
  }
  deadline_changed_.notify_all();  // its moves to a position are followed now
}

void CameraDesk::moving_again() {
  // A stalled line took its frame at last; the moves queued meanwhile were
  // dropped, and whatever was moving then is stopped now.
  const std::lock_guard hold(lock_);
  log_line("line " + line_name_ + " moves again");
  for (const auto& [address, state] : states_) {
    if (state.drive.any()) {
      post_stop(address, true, true, "after the line stalled");
    }
  }
}

void CameraDesk::watch_deadlines() {
  std::unique_lock hold(lock_);
  while (!ending_) {
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto& [address, state] : states_) {
      if (!state.deadline) {
        continue;
      }
      if (*state.deadline > now) {
        next = next ? std::min(*next, *state.deadline) : *state.deadline;
        continue;
      }
      state.deadline.reset();
      if (!line_down_) {
        post_stop(address, true, true, "as its move timed out");
      }
    }
    std::vector<int> ask;
    if (const auto follow = follow_moves(now, ask)) {
      next = next ? std::min(*next, *follow) : *follow;
    }
    if (!ask.empty()) {
      // post_query() takes the lock itself when the line refuses a query.
      hold.unlock();
      for (const int address : ask) {
        post_query(address);
      }
      hold.lock();
      continue;
    }
    if (next) {
      deadline_changed_.wait_until(hold, *next);
    } else {
      deadline_changed_.wait(hold);
    }
  }
}

std::unique_ptr<CameraLine> CameraDesk::first_line(OpenedLine first) {
  // Before the desk's threads start: nothing else looks at the state yet.
  if (first) {
    return first.take();
  }
  log_line("line " + line_name_ + " down: " + first.error().message + "; reopening");
  line_down_ = true;
  line_fault_ = first.error().message;
  return nullptr;
}

void CameraDesk::reopen_line() {
  std::unique_lock hold(lock_);
  auto pause = FIRST_RETRY;
  while (!ending_) {
    if (!line_down_) {
      pause = FIRST_RETRY;
      line_changed_.wait(hold);
      continue;
    }
    if (line_changed_.wait_for(hold, pause, [this] { return ending_; })) {
      break;
    }
    hold.unlock();
    auto opened = opener_();
    hold.lock();
    if (!opened) {
      pause = std::min(pause * 2, LAST_RETRY);
      log_line("line " + line_name_ + " still down: " + opened.error().message + "; next try in " +
               std::to_string(pause.count()) + " ms");
      continue;
    }
    writer_->replace_line(opened.take());
    line_down_ = false;
    line_fault_.clear();
    log_line("line " + line_name_ + " is back");
    if (observer_ != nullptr) {
      observer_->line_changed(true, "");
    }
    stop_every(cameras_, "as the line is back");
  }
}

}  // namespace ptzd
