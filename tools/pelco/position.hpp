// The extended frames that put a dome at a position and ask where it is:
// set pan, tilt or zoom position, query each, and the dome's replies. A
// reply is a whole frame from the dome (0xFF, its address, 0x00, the reply
// code, two data bytes, the checksum). Domes differ in how they count tilt
// and zoom, so the conversions take a dome's conventions.
#pragma once

#include <cstdint>
#include <optional>

#include "pelco/framer.hpp"

namespace pelco {

enum PositionCommand : std::uint8_t {
  EXT_SET_PAN_POSITION = 0x4B,
  EXT_SET_TILT_POSITION = 0x4D,
  EXT_SET_ZOOM_POSITION = 0x4F,
  EXT_QUERY_PAN = 0x51,
  EXT_QUERY_TILT = 0x53,
  EXT_QUERY_ZOOM = 0x55,
  EXT_REPLY_PAN = 0x59,
  EXT_REPLY_TILT = 0x5B,
  EXT_REPLY_ZOOM = 0x5D,
};

enum class Axis : std::uint8_t { pan, tilt, zoom };

[[nodiscard]] const char* axis_name(Axis axis);
[[nodiscard]] std::uint8_t set_command(Axis axis);
[[nodiscard]] std::uint8_t query_command(Axis axis);
[[nodiscard]] std::uint8_t reply_command(Axis axis);
// The axis a command 2 byte sets, asks for or answers, if it is one of these.
[[nodiscard]] std::optional<Axis> set_axis(std::uint8_t command);
[[nodiscard]] std::optional<Axis> query_axis(std::uint8_t command);
[[nodiscard]] std::optional<Axis> reply_axis(std::uint8_t command);

// Whether the frame is a dome's reply: command 1 is 0 and command 2 a
// reply code.
[[nodiscard]] bool is_reply(FrameView frame);
// The two data bytes as one word, most significant first.
[[nodiscard]] constexpr std::uint16_t data_word(FrameView frame) {
  return static_cast<std::uint16_t>((frame[4] << 8) | frame[5]);
}
[[nodiscard]] FrameBytes position_frame(std::uint8_t address, std::uint8_t command,
                                        std::uint16_t word);

inline constexpr std::uint16_t PAN_WORDS = 36000;  // hundredths of a degree in a turn
inline constexpr std::uint16_t TILT_WORD_MAX_DOWN = 9000;

// How one dome counts. The defaults are the common ones: tilt in
// hundredths of a degree below level (above level 36000 minus the angle),
// zoom 0 at wide to 65535 at tele.
struct DomeConventions {
  bool tilt_down_positive = true;  // false: the dome counts up from level instead
  std::uint16_t zoom_tele = 65535;

  friend bool operator==(const DomeConventions&, const DomeConventions&) = default;
};

// Pan in degrees, any value, to the word 0 to 35999, and back.
[[nodiscard]] std::uint16_t pan_word(double degrees);
[[nodiscard]] double pan_degrees(std::uint16_t word);
// Tilt in degrees above level (negative below, -90 to +90) to the dome's
// word, and back.
[[nodiscard]] std::uint16_t tilt_word(double degrees_up, const DomeConventions& dome = {});
[[nodiscard]] double tilt_degrees(std::uint16_t word, const DomeConventions& dome = {});
// Zoom as a fraction from 0 (wide) to 1 (tele), and back.
[[nodiscard]] std::uint16_t zoom_word(double fraction, const DomeConventions& dome = {});
[[nodiscard]] double zoom_fraction(std::uint16_t word, const DomeConventions& dome = {});

}  // namespace pelco
