// The command bytes the camera should receive, spelled out independently of
// the module's own tables, with the bound speed code 0x24 where a frame
// carries a speed.
#pragma once

#include "support/port.hpp"

namespace vazedada::testing {

inline constexpr Command STOP{0x00, 0x00, 0x00, 0x00};
inline constexpr Command SPEED_STOP{0x00, 0x00, 0x24, 0x24};
inline constexpr Command TOUR{0x00, 0x23, 0x00, 0x15};
inline constexpr Command TOUR_BREAK{0x00, 0x02, 0x00, 0x00};
inline constexpr Command ZOOM_TELE{0x00, 0x20, 0x00, 0x00};
inline constexpr Command ZOOM_WIDE{0x00, 0x40, 0x00, 0x00};
inline constexpr Command FOCUS_NEAR{0x01, 0x00, 0x00, 0x00};
inline constexpr Command FOCUS_FAR{0x00, 0x80, 0x00, 0x00};
inline constexpr Command IRIS_OPEN{0x02, 0x00, 0x00, 0x00};
inline constexpr Command IRIS_CLOSE{0x04, 0x00, 0x00, 0x00};

}  // namespace vazedada::testing
