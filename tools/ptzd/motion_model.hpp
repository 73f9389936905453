// Where ptzd thinks each camera points when its dome does not say: the
// camera model of tools/pelco, fed every command the line took, the clock,
// and each answer a dome gave (so a dome that falls silent is estimated
// from where it last said it was).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "pelco/camera_model.hpp"
#include "ptzd/camera_line.hpp"

namespace ptzd {

// The speed byte the module sends for a speed on its 0 to 100 scale (as
// vazedada.h gives it: 0-10 is 0x06, each step of 10 adds 6, 91-100 is
// 0x3F). The model's only copy; a unit test holds it to the module's own.
[[nodiscard]] std::uint8_t speed_byte(int speed);

class MotionModel {
 public:
  MotionModel();
  // The line took `command` for the camera at `address`.
  void apply(int address, const LineCommand& command);
  // The dome at `address` said it is at `position`.
  void heard(int address, const pelco::Position& position);
  [[nodiscard]] pelco::Position position(int address);
  // Where the camera is on its way to (set-position commands not reached).
  [[nodiscard]] pelco::Targets targets(int address);
  // How long until it reaches them at the speeds it goes there; none when
  // it has none.
  [[nodiscard]] std::optional<std::chrono::milliseconds> arrives_in(int address);

 private:
  [[nodiscard]] double now() const;

  std::chrono::steady_clock::time_point start_;
  std::mutex lock_;
  std::map<int, pelco::CameraModel> cameras_;
};

}  // namespace ptzd
