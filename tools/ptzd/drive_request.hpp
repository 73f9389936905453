// A client's move as the camera desk takes it, and what it makes of the
// drive a camera already has.
#pragma once

#include <chrono>
#include <optional>

#include "ptzd/camera_line.hpp"

namespace ptzd {

// A move: each axis given or left as it is; -1, 0 (stop that axis) or +1.
struct DriveRequest {
  std::optional<int> pan;  // given with tilt
  std::optional<int> tilt;
  int speed = 50;  // 0 to 100, for pan and tilt
  std::optional<int> zoom;
  std::optional<int> focus;
  std::optional<int> iris;
  std::chrono::milliseconds timeout{0};  // 0: the desk's default
};

// Whether pan and tilt come together and every axis given is -1, 0 or +1.
[[nodiscard]] bool unit_directions(const DriveRequest& request);

// `current` with what `request` asks.
[[nodiscard]] Drive overlay(Drive current, const DriveRequest& request);

}  // namespace ptzd
