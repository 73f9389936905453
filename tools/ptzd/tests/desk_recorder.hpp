// An observer of the camera desk that keeps what it was told, for a test
// to read from its own thread: the desk tells under its lock, the test
// asks whenever it likes.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ptzd/camera_desk.hpp"

namespace ptzd_test {

class DeskRecorder final : public ptzd::DeskObserver {
 public:
  using MoveTold = std::pair<ptzd::MoveStatus, ptzd::MoveStatus>;  // pan/tilt, zoom

  void took(int, const ptzd::LineCommand&) override {}
  void line_changed(bool up, const std::string&) override {
    const std::lock_guard hold(lock_);
    lines_.push_back(up);
  }
  void move_status(int address, ptzd::MoveStatus pan_tilt, ptzd::MoveStatus zoom) override {
    const std::lock_guard hold(lock_);
    moves_.push_back({address, {pan_tilt, zoom}});
  }

  // The line's changes, in order: up or down.
  std::vector<bool> lines() {
    const std::lock_guard hold(lock_);
    return lines_;
  }
  // Camera `address`'s move statuses, in order.
  std::vector<MoveTold> moves(int address) {
    const std::lock_guard hold(lock_);
    std::vector<MoveTold> told;
    for (const auto& [camera, move] : moves_) {
      if (camera == address) {
        told.push_back(move);
      }
    }
    return told;
  }

 private:
  std::mutex lock_;
  std::vector<bool> lines_;
  std::vector<std::pair<int, MoveTold>> moves_;
};

}  // namespace ptzd_test
