// The eight directions the camera moves in, how each is recorded in the
// activity word and how it is spelled in command 2. Movement frames (pan and
// tilt) and zoom frames (lens) both use this table, so a pan during a zoom and
// a zoom during a pan put the same bits on the wire.
#pragma once

#include <array>
#include <cstdint>

#include "link/activity.hpp"
#include "link/pelco_codes.hpp"

namespace vazedada::commands {

using link::Activity;

struct Direction {
  std::uint32_t activity_bit;
  std::uint8_t direction_bits;  // Pelco D pan and tilt bits of command 2
};

inline constexpr Direction LEFT{link::ACT_LEFT, link::CMD2_PAN_LEFT};
inline constexpr Direction RIGHT{link::ACT_RIGHT, link::CMD2_PAN_RIGHT};
inline constexpr Direction UP{link::ACT_UP, link::CMD2_TILT_UP};
inline constexpr Direction DOWN{link::ACT_DOWN, link::CMD2_TILT_DOWN};
inline constexpr Direction LEFT_UP{link::ACT_LEFT_UP, link::CMD2_PAN_LEFT | link::CMD2_TILT_UP};
inline constexpr Direction RIGHT_UP{link::ACT_RIGHT_UP, link::CMD2_PAN_RIGHT | link::CMD2_TILT_UP};
inline constexpr Direction LEFT_DOWN{link::ACT_LEFT_DOWN,
                                     link::CMD2_PAN_LEFT | link::CMD2_TILT_DOWN};
inline constexpr Direction RIGHT_DOWN{link::ACT_RIGHT_DOWN,
                                      link::CMD2_PAN_RIGHT | link::CMD2_TILT_DOWN};

// The order in which a zoom frame looks for the recorded movement; the first
// bit found decides (only one is ever set, but the order is fixed anyway).
inline constexpr std::array<Direction, 8> RECORDED_MOVEMENT_ORDER{
    LEFT, RIGHT, UP, DOWN, LEFT_UP, RIGHT_UP, LEFT_DOWN, RIGHT_DOWN};

// The zoom bits of command 2 for what the activity word records; tele is
// looked at before wide.
[[nodiscard]] constexpr std::uint8_t recorded_zoom_bits(std::uint32_t activity) {
  if ((activity & link::ACT_ZOOM_TELE) != 0) {
    return link::CMD2_ZOOM_TELE;
  }
  if ((activity & link::ACT_ZOOM_WIDE) != 0) {
    return link::CMD2_ZOOM_WIDE;
  }
  return link::CMD2_NONE;
}

}  // namespace vazedada::commands
