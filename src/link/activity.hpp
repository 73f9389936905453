// The activity word: what the command functions have started on the camera
// and not yet stopped. Movement frames read the zoom bits, zoom frames read
// the movement bits, and stop-all reads the tour bit.
#pragma once

#include <cstdint>

namespace vazedada::link {

enum Activity : std::uint32_t {
  ACT_NONE = 0,
  ACT_UP = 0x0002,
  ACT_LEFT = 0x0004,
  ACT_RIGHT = 0x0008,
  ACT_DOWN = 0x0010,
  ACT_LEFT_UP = 0x0020,
  ACT_RIGHT_UP = 0x0040,
  ACT_LEFT_DOWN = 0x0080,
  ACT_RIGHT_DOWN = 0x0100,
  ACT_FOCUS_NEAR = 0x0200,
  ACT_FOCUS_FAR = 0x0400,
  ACT_ZOOM_TELE = 0x0800,
  ACT_ZOOM_WIDE = 0x1000,
  ACT_IRIS_OPEN = 0x2000,
  ACT_IRIS_CLOSE = 0x4000,
  ACT_TOUR = 0x8000,
};

// The eight movement bits: at most one is set at a time.
inline constexpr std::uint32_t ACT_MOVE_MASK = 0x01FE;
// The two zoom bits: at most one is set at a time.
inline constexpr std::uint32_t ACT_ZOOM_MASK = 0x1800;
// What stop-all clears: movement, focus and iris; zoom and tour stay.
inline constexpr std::uint32_t ACT_STOP_ALL_MASK = 0x67FE;

static_assert((ACT_UP | ACT_LEFT | ACT_RIGHT | ACT_DOWN | ACT_LEFT_UP | ACT_RIGHT_UP |
               ACT_LEFT_DOWN | ACT_RIGHT_DOWN) == ACT_MOVE_MASK);
static_assert((ACT_ZOOM_TELE | ACT_ZOOM_WIDE) == ACT_ZOOM_MASK);
static_assert((ACT_MOVE_MASK | ACT_FOCUS_NEAR | ACT_FOCUS_FAR | ACT_IRIS_OPEN | ACT_IRIS_CLOSE) ==
              ACT_STOP_ALL_MASK);

}  // namespace vazedada::link
