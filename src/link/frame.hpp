// A Pelco D command frame: sync, address, four command bytes, checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/pelco_codes.hpp"

namespace vazedada::link {

inline constexpr std::uint8_t FRAME_SYNC = 0xFF;
inline constexpr std::size_t FRAME_SIZE = 7;

// The four bytes a command function chooses, in wire order.
struct Command {
  std::uint8_t cmd1 = 0;
  std::uint8_t cmd2 = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  friend constexpr bool operator==(const Command&, const Command&) = default;
};

// Arguments arrive as host ints; only their low 8 bits reach the wire.
[[nodiscard]] constexpr std::uint8_t low_byte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFU);
}

[[nodiscard]] constexpr Command make_command(std::int32_t cmd1, std::int32_t cmd2,
                                             std::int32_t data1, std::int32_t data2) {
  return Command{low_byte(cmd1), low_byte(cmd2), low_byte(data1), low_byte(data2)};
}

struct Frame {
  std::array<std::uint8_t, FRAME_SIZE> bytes{};

  friend constexpr bool operator==(const Frame&, const Frame&) = default;
};

// The checksum sums bytes 1 to 5 (address and command bytes) modulo 256;
// the sync byte is not part of it.
[[nodiscard]] constexpr std::uint8_t frame_checksum(std::uint8_t address, const Command& command) {
  const unsigned sum = 0U + address + command.cmd1 + command.cmd2 + command.data1 + command.data2;
  return static_cast<std::uint8_t>(sum & 0xFFU);
}

[[nodiscard]] constexpr Frame make_frame(std::uint8_t address, const Command& command) {
  return Frame{{FRAME_SYNC, address, command.cmd1, command.cmd2, command.data1, command.data2,
                frame_checksum(address, command)}};
}

// Fixed frames several commands send.
inline constexpr Command STOP_COMMAND{CMD1_NONE, CMD2_NONE, 0x00, 0x00};
inline constexpr Command TOUR_COMMAND{CMD1_NONE, EXT_RUN_PATTERN, 0x00, TOUR_PATTERN};
// A pan right at speed 0: any movement command takes the camera out of its
// tour.
inline constexpr Command TOUR_BREAK_COMMAND{CMD1_NONE, CMD2_PAN_RIGHT, 0x00, 0x00};

[[nodiscard]] constexpr Command speed_stop_command(std::uint8_t speed_code) {
  return Command{0x00, 0x00, speed_code, speed_code};
}

// The encoding, checked where it is defined.
static_assert(make_frame(0x01, Command{0x00, 0x04, 0x24, 0x24}) ==
              Frame{{0xFF, 0x01, 0x00, 0x04, 0x24, 0x24, 0x4D}});
static_assert(make_frame(100, make_command(0x00, 0x07, 0x00, 255)) ==
              Frame{{0xFF, 0x64, 0x00, 0x07, 0x00, 0xFF, 0x6A}});  // checksum wraps
static_assert(make_command(0, 0, 0, 256).data2 == 0x00);
static_assert(make_command(0, 0, 0, -1).data2 == 0xFF);

}  // namespace vazedada::link
