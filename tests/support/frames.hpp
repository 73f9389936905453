// What crosses the line, as the camera sees it: bytes, frames and the four
// command bytes between address and checksum. Plain code without GoogleTest,
// so the fuzzer and the benchmarks share it with the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vazedada::testing {

using Bytes = std::vector<std::uint8_t>;
// The four bytes a command puts between the address and the checksum.
using Command = std::array<std::uint8_t, 4>;
using Commands = std::vector<Command>;

inline constexpr std::size_t FRAME_SIZE = 7;

// "FF 01 00 04 24 24 4D": readable failure messages.
std::string hex(const Bytes& bytes);

// The whole frame for `command` to `address`, checksum included.
Bytes frame_bytes(std::uint8_t address, const Command& command);
Bytes frames_bytes(std::uint8_t address, const Commands& commands);

// Everything readable on a non-blocking descriptor now.
Bytes read_available(int fd);

// A frame that asks for two opposite things at once: left and right, up and
// down, tele and wide, focus near and far, or iris open and close.
// Extended commands (odd command 2) carry a function number instead of bits.
bool asks_two_ways(const Command& command);

// A byte stream cut into frames as a camera receives them, with what is
// wrong with them counted.
class ReceivedFrames {
 public:
  explicit ReceivedFrames(std::uint8_t address) : address_(address) {}

  void receive(const Bytes& bytes);

  std::uint64_t frames = 0;
  std::uint64_t bad_frames = 0;  // cut, misaddressed, bad checksum
  std::uint64_t two_ways = 0;    // see asks_two_ways
  // Bytes of a frame not yet complete: 0 when the stream held whole frames.
  [[nodiscard]] std::size_t left_over() const { return filled_; }

 private:
  void check_frame();

  std::uint8_t address_;
  std::array<std::uint8_t, FRAME_SIZE> frame_{};
  std::size_t filled_ = 0;
};

}  // namespace vazedada::testing
