#include "ptzd/pan_tilt_direction.hpp"

#include <algorithm>
#include <cmath>

namespace ptzd {
namespace {

constexpr double DEAD_ZONE = 0.001;
// tan(22.5 degrees): the slope where one axis alone gives way to both.
constexpr double AXIS_SLOPE = 0.41421356237309503;

int sign(double value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

}  // namespace

PanTiltDirection nearest_direction(double x, double y) {
  const double length = std::hypot(x, y);
  if (!(length >= DEAD_ZONE)) {
    return {};
  }
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  PanTiltDirection direction{sign(x), sign(y), 0};
  // Compared as slopes, so the 22.5-degree edge belongs to the axis.
  if (ay <= ax * AXIS_SLOPE) {
    direction.tilt = 0;
  } else if (ax <= ay * AXIS_SLOPE) {
    direction.pan = 0;
  }
  direction.speed = std::clamp(static_cast<int>(std::lround(std::min(length, 1.0) * 100)), 1, 100);
  return direction;
}

}  // namespace ptzd
