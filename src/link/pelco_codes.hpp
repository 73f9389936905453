// The Pelco D command byte values this module sends. Bits of one byte may be
// combined (a pan with a zoom, say).
#pragma once

#include <cstdint>

namespace vazedada::link {

// Command 1.
enum Command1 : std::uint8_t {
  CMD1_NONE = 0x00,
  CMD1_FOCUS_NEAR = 0x01,
  CMD1_IRIS_OPEN = 0x02,
  CMD1_IRIS_CLOSE = 0x04,
  CMD1_AUTO_SCAN_ON = 0x90,  // sense bit 0x80 with the auto-scan bit 0x10
};

// Command 2 of an ordinary (even) command.
enum Command2 : std::uint8_t {
  CMD2_NONE = 0x00,
  CMD2_PAN_RIGHT = 0x02,
  CMD2_PAN_LEFT = 0x04,
  CMD2_TILT_UP = 0x08,
  CMD2_TILT_DOWN = 0x10,
  CMD2_ZOOM_TELE = 0x20,
  CMD2_ZOOM_WIDE = 0x40,
  CMD2_FOCUS_FAR = 0x80,
};

// Command 2 of an extended command: command 1 and data 1 are 0 and data 2
// holds the number.
enum ExtendedCommand : std::uint8_t {
  EXT_SET_PRESET = 0x03,
  EXT_CLEAR_PRESET = 0x05,
  EXT_GO_TO_PRESET = 0x07,
  EXT_SET_AUX = 0x09,
  EXT_CLEAR_AUX = 0x0B,
  EXT_RUN_PATTERN = 0x23,
};

// The camera's tour is pattern 21.
inline constexpr std::uint8_t TOUR_PATTERN = 0x15;

}  // namespace vazedada::link
