/*
 * Converts between physical positions and the 16-bit words of the extended position frames, and
 * between axes and their command codes. Set, query and reply codes share one layout, so a single
 * offset per axis serves all three families in both directions. Pan wraps around the turn, while
 * tilt and zoom are clamped to their range and follow the conventions of the dome.
 */
#include "pelco/position.hpp"

#include <algorithm>
#include <cmath>

namespace pelco {

const char* axis_name(Axis axis) {
  switch (axis) {
    case Axis::pan:
      return "pan";
    case Axis::tilt:
      return "tilt";
    case Axis::zoom:
      return "zoom";
  }
  return "?";
}

namespace {

// Set, query and reply codes of each axis step by two from pan's.
std::uint8_t offset_of(Axis axis) { return static_cast<std::uint8_t>(2 * static_cast<int>(axis)); }

// Accepts first, first + 2 and first + 4 only. With first 0x51, 0x53 gives 2 / 2 = 1, tilt, and
// 0x52 is refused as an odd step. This relies on Axis counting pan, tilt, zoom from 0.
std::optional<Axis> axis_from(std::uint8_t command, std::uint8_t first) {
  if (command < first || command > first + 4 || (command - first) % 2 != 0) {
    return std::nullopt;
  }
  return static_cast<Axis>((command - first) / 2);
}

}  // namespace

std::uint8_t set_command(Axis axis) {
  return static_cast<std::uint8_t>(EXT_SET_PAN_POSITION + offset_of(axis));
}
std::uint8_t query_command(Axis axis) {
  return static_cast<std::uint8_t>(EXT_QUERY_PAN + offset_of(axis));
}
std::uint8_t reply_command(Axis axis) {
  return static_cast<std::uint8_t>(EXT_REPLY_PAN + offset_of(axis));
}
std::optional<Axis> set_axis(std::uint8_t command) {
  return axis_from(command, EXT_SET_PAN_POSITION);
}
std::optional<Axis> query_axis(std::uint8_t command) { return axis_from(command, EXT_QUERY_PAN); }
std::optional<Axis> reply_axis(std::uint8_t command) { return axis_from(command, EXT_REPLY_PAN); }

bool is_reply(FrameView frame) { return frame[2] == 0 && reply_axis(frame[3]).has_value(); }

FrameBytes position_frame(std::uint8_t address, std::uint8_t command, std::uint16_t word) {
  return make_frame(address, 0, command, static_cast<std::uint8_t>(word >> 8),
                    static_cast<std::uint8_t>(word & 0xFFU));
}

// Rounds before taking the remainder, so 359.999 becomes 36000 and then 0, never 36000 itself. The
// remainder keeps its sign: -90 gives -9000, and adding a turn makes 27000.
std::uint16_t pan_word(double degrees) {
  const long hundredths = std::lround(degrees * 100.0) % PAN_WORDS;
  return static_cast<std::uint16_t>(hundredths < 0 ? hundredths + PAN_WORDS : hundredths);
}

double pan_degrees(std::uint16_t word) { return (word % PAN_WORDS) / 100.0; }

// With the default conventions 10 degrees below level gives 1000, and 30 above gives -3000, sent
// as 33000.
std::uint16_t tilt_word(double degrees_up, const DomeConventions& dome) {
  const double down = dome.tilt_down_positive ? -degrees_up : degrees_up;
  const long hundredths = std::lround(std::clamp(down, -90.0, 90.0) * 100.0);
  return static_cast<std::uint16_t>(hundredths < 0 ? hundredths + PAN_WORDS : hundredths);
}

// The inverse of tilt_word(): 33000 is over 18000, so it becomes -3000, or 30 degrees above level
// by default.
double tilt_degrees(std::uint16_t word, const DomeConventions& dome) {
  // Words past a quarter turn count back from a whole turn: the other side
  // of level.
  const int hundredths = word > PAN_WORDS / 2 ? word - PAN_WORDS : word;
  const double counted = hundredths / 100.0;
  return dome.tilt_down_positive ? -counted : counted;
}

std::uint16_t zoom_word(double fraction, const DomeConventions& dome) {
  return static_cast<std::uint16_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * dome.zoom_tele));
}

double zoom_fraction(std::uint16_t word, const DomeConventions& dome) {
  // A dome with no zoom range would otherwise divide by zero.
  if (dome.zoom_tele == 0) {
    return 0.0;
  }
  return std::min(1.0, static_cast<double>(word) / dome.zoom_tele);
}

}  // namespace pelco
