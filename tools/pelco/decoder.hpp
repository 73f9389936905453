// Pelco D command frames in words: every standard command bit and the
// extended commands, whoever sent them.
#pragma once

#include <cstdint>
#include <string>

#include "pelco/framer.hpp"
#include "pelco/position.hpp"

namespace pelco {

// Turbo pan speed; some keyboards send 0xFF for it.
inline constexpr std::uint8_t PAN_TURBO = 0x40;
inline constexpr std::uint8_t PAN_TURBO_ALT = 0xFF;
inline constexpr std::uint8_t SPEED_MAX = 0x3F;

// Extended command numbers (command 2, always odd).
enum Extended : std::uint8_t {
  EXT_SET_PRESET = 0x03,
  EXT_CLEAR_PRESET = 0x05,
  EXT_GO_TO_PRESET = 0x07,
  EXT_SET_AUX = 0x09,
  EXT_CLEAR_AUX = 0x0B,
  EXT_REMOTE_RESET = 0x0F,
  EXT_ZONE_START = 0x11,
  EXT_ZONE_END = 0x13,
  EXT_WRITE_CHAR = 0x15,
  EXT_CLEAR_SCREEN = 0x17,
  EXT_ALARM_ACK = 0x19,
  EXT_ZONE_SCAN_ON = 0x1B,
  EXT_ZONE_SCAN_OFF = 0x1D,
  EXT_PATTERN_START = 0x1F,
  EXT_PATTERN_STOP = 0x21,
  EXT_RUN_PATTERN = 0x23,
  EXT_ZOOM_SPEED = 0x25,
  EXT_FOCUS_SPEED = 0x27,
  EXT_RESET_DEFAULTS = 0x29,
  EXT_AUTO_FOCUS = 0x2B,
  EXT_AUTO_IRIS = 0x2D,
  EXT_AGC = 0x2F,
  EXT_BACKLIGHT = 0x31,
  EXT_AUTO_WHITE_BALANCE = 0x33,
  EXT_QUERY = 0x45,
};

// One direction per axis: -1, 0 or +1.
//   pan:   -1 left,  +1 right      tilt:  -1 down,  +1 up
//   zoom:  -1 wide,  +1 tele       focus: -1 near,  +1 far
//   iris:  -1 close, +1 open
struct Motion {
  int pan = 0;
  int tilt = 0;
  int zoom = 0;
  int focus = 0;
  int iris = 0;
  std::uint8_t pan_speed = 0;
  std::uint8_t tilt_speed = 0;

  friend bool operator==(const Motion&, const Motion&) = default;
};

// A switch some command bits turn on or off, or leave alone.
enum class Switch : std::uint8_t { UNCHANGED, ON, OFF };

struct Decoded {
  FrameBytes bytes{};
  std::uint8_t address = 0;
  bool extended = false;

  // Standard command.
  Motion motion;
  bool sense = false;
  Switch camera = Switch::UNCHANGED;
  Switch auto_scan = Switch::UNCHANGED;
  std::uint8_t reserved_bits = 0;  // command 1 bits 5 and 6, which no command uses
  bool pan_conflict = false;       // left and right together
  bool tilt_conflict = false;      // up and down together
  bool zoom_conflict = false;
  bool focus_conflict = false;
  bool iris_conflict = false;

  // Extended command.
  std::uint8_t ext_command = 0;
  std::uint8_t ext_data1 = 0;
  std::uint8_t ext_data2 = 0;
};

// Decodes a frame (its checksum is the framer's business).
[[nodiscard]] Decoded decode(FrameView frame);
// The same into `out`.
void decode(FrameView frame, Decoded& out);

// The meaning in words: "pan left 0x24, zoom tele", written at `at`, which
// has room for DESCRIPTION_ROOM characters; returns the end.
inline constexpr std::size_t DESCRIPTION_ROOM = 320;
char* put_description(char* at, const Decoded& decoded);
[[nodiscard]] std::string description(const Decoded& decoded);

// Whether an extended command's two data bytes are one number (a
// position), and that number.
[[nodiscard]] bool carries_word(std::uint8_t command);
[[nodiscard]] constexpr int extended_word(const Decoded& d) {
  return (d.ext_data1 << 8) | d.ext_data2;
}

// The name of an extended command, or "" when it has none here.
[[nodiscard]] const char* extended_name(std::uint8_t command);

// Whether a pan speed byte is the turbo speed.
[[nodiscard]] constexpr bool is_turbo(std::uint8_t pan_speed) {
  return pan_speed == PAN_TURBO || pan_speed == PAN_TURBO_ALT;
}

// Direction names for the JSON and the screen.
[[nodiscard]] const char* pan_name(int pan);
[[nodiscard]] const char* tilt_name(int tilt);
[[nodiscard]] const char* zoom_name(int zoom);
[[nodiscard]] const char* focus_name(int focus);
[[nodiscard]] const char* iris_name(int iris);
// "on", "off" or "unchanged".
[[nodiscard]] const char* switch_name(Switch value);

}  // namespace pelco
