// A joystick's velocity as a Pelco D camera can take it. The camera has one
// speed for both axes and moves in eight directions only, so a velocity
// becomes the nearest of those eight and its length the speed: a push that
// is nearly level pans alone instead of drifting up or down.
#pragma once

namespace ptzd {

struct PanTiltDirection {
  int pan = 0;    // -1, 0 or +1
  int tilt = 0;   // -1, 0 or +1
  int speed = 0;  // 1 to 100 when moving, 0 at rest
};

// x and y from -1 to 1. Within 22.5 degrees of an axis (either side) only
// that axis moves; between, both. A length below a small dead zone is rest
// (joysticks rest a little off centre); a length over 1 (a corner) is 1.
[[nodiscard]] PanTiltDirection nearest_direction(double x, double y);

}  // namespace ptzd
