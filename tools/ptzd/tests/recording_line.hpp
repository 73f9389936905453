// A CameraLine for the camera desk's tests: it records every command it is
// sent, and can be made to block in a send (a port whose reader stopped),
// fail as an unplugged port, or refuse to open again.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ptzd/camera_line.hpp"
#include "tests/support/eventually.hpp"

namespace ptzd_test {

using namespace std::chrono_literals;

using support::eventually;

struct Sent {
  int address = 0;
  ptzd::LineCommand command;

  [[nodiscard]] bool is(int at, ptzd::LineCommand::Kind kind) const {
    return address == at && command.kind == kind;
  }
  [[nodiscard]] bool full_stop(int at) const {
    return is(at, ptzd::LineCommand::Kind::stop) && !command.drive.any();
  }
};

// What every line opened from one Wire shares: the test's handle on them.
class Wire {
 public:
  // Sends wait from now until release().
  void block() {
    const std::lock_guard hold(lock_);
    blocked_ = true;
  }
  void release() {
    const std::lock_guard hold(lock_);
    blocked_ = false;
    changed_.notify_all();
  }
  // Sends fail with `error` (a port that is gone says EIO) and opening
  // fails, until plugged in again.
  void unplug(int error = EIO) {
    const std::lock_guard hold(lock_);
    unplugged_ = true;
    unplugged_error_ = error;
  }
  void plug_in() {
    const std::lock_guard hold(lock_);
    unplugged_ = false;
  }

  // Whether `holds` came true of what was sent within `wait`.
  bool until(const std::function<bool(const std::vector<Sent>&)>& holds,
             std::chrono::milliseconds wait = 10s) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, wait, [&] { return holds(sent_); });
  }
  // Whether a send is waiting in block().
  bool until_stuck(std::chrono::milliseconds wait = 10s) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, wait, [&] { return stuck_ > 0; });
  }
  [[nodiscard]] std::vector<Sent> sent() {
    const std::lock_guard hold(lock_);
    return sent_;
  }
  [[nodiscard]] int opened() {
    const std::lock_guard hold(lock_);
    return opened_;
  }

  // A line on this wire; fails with ENODEV while unplugged.
  ptzd::OpenedLine open(const std::shared_ptr<Wire>& self);

 private:
  friend class RecordingLine;

  std::optional<ptzd::LineFailure> send(int address, const ptzd::LineCommand& command) {
    std::unique_lock hold(lock_);
    if (unplugged_) {
      return ptzd::LineFailure{"write: " + std::string(std::strerror(unplugged_error_)),
                               unplugged_error_};
    }
    ++stuck_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return !blocked_; });
    --stuck_;
    sent_.push_back({address, command});
    changed_.notify_all();
    return std::nullopt;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool blocked_ = false;
  bool unplugged_ = false;
  int unplugged_error_ = EIO;
  int stuck_ = 0;
  int opened_ = 0;
  std::vector<Sent> sent_;
};

class RecordingLine final : public ptzd::CameraLine {
 public:
  explicit RecordingLine(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}
  std::optional<ptzd::LineFailure> send(int address, const ptzd::LineCommand& command) override {
    return wire_->send(address, command);
  }
  [[nodiscard]] const std::string& name() const override { return name_; }

 private:
  std::shared_ptr<Wire> wire_;  // shared: a writer left stuck may outlive the test's handle
  std::string name_ = "test-line";
};

inline ptzd::OpenedLine Wire::open(const std::shared_ptr<Wire>& self) {
  {
    const std::lock_guard hold(lock_);
    if (unplugged_) {
      return vazedada::host::Error{"test-line: no such device", 0, "", 0, ENODEV};
    }
    ++opened_;
  }
  return std::make_unique<RecordingLine>(self);
}

}  // namespace ptzd_test
