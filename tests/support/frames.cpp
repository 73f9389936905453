/*
 * Builds, reads and checks the seven-byte frames on the line. The frame builder is also the
 * checker's reference: a received frame is rebuilt from its own command bytes and compared whole.
 * Only frames that match are then tested for opposite requests.
 */
#include "support/frames.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vazedada::testing {

std::string hex(const Bytes& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    std::array<char, 4> digits{};
    std::snprintf(digits.data(), digits.size(), "%02X", byte);
    if (!text.empty()) {
      text += ' ';
    }
    text += digits.data();
  }
  return text;
}

Bytes frame_bytes(std::uint8_t address, const Command& command) {
  // The sum wraps at 256: address 1 with 00 07 00 FF adds up to 0x107 and gives 0x07.
  const auto checksum =
      static_cast<std::uint8_t>(address + command[0] + command[1] + command[2] + command[3]);
  return Bytes{0xFF, address, command[0], command[1], command[2], command[3], checksum};
}

Bytes frames_bytes(std::uint8_t address, const Commands& commands) {
  Bytes bytes;
  for (const Command& command : commands) {
    const Bytes frame = frame_bytes(address, command);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

// Reads until nothing is left, so a blocking descriptor would hang here once drained.
Bytes read_available(int fd) {
  Bytes bytes;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return bytes;  // EAGAIN: nothing more for now; 0: closed; EIO: pty hung up
  }
}

bool asks_two_ways(const Command& command) {
  const unsigned cmd1 = command[0];
  const unsigned cmd2 = command[1];
  // Preset call 0x07 has bits 0x02 and 0x04 set, which would otherwise count as left and right.
  if ((cmd2 & 0x01U) != 0) {
    return false;
  }
  const auto both = [](unsigned bits, unsigned a, unsigned b) {
    return (bits & a) != 0 && (bits & b) != 0;
  };
  return both(cmd2, 0x02, 0x04) || both(cmd2, 0x08, 0x10) || both(cmd2, 0x20, 0x40) ||
         ((cmd1 & 0x01U) != 0 && (cmd2 & 0x80U) != 0) || both(cmd1, 0x02, 0x04);
}

void ReceivedFrames::receive(const Bytes& bytes) {
  for (const std::uint8_t byte : bytes) {
    // A partial frame stays here between calls; nothing searches for 0xFF, so one lost byte shifts
    // every later frame.
    frame_[filled_++] = byte;
    if (filled_ == frame_.size()) {
      check_frame();
      filled_ = 0;
    }
  }
}

void ReceivedFrames::check_frame() {
  ++frames;
  const Command command{frame_[2], frame_[3], frame_[4], frame_[5]};
  if (Bytes(frame_.begin(), frame_.end()) != frame_bytes(address_, command)) {
    ++bad_frames;
  } else if (asks_two_ways(command)) {
    ++two_ways;
  }
}

}  // namespace vazedada::testing
