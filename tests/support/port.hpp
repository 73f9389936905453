// The far end of the serial line: what the camera would receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/frames.hpp"

namespace vazedada::testing {

// A port the module writes to and the test reads back from: a pipe, or a
// pseudo-terminal in raw mode.
class Port {
 public:
  enum class Kind { pipe, pseudo_terminal };

  explicit Port(Kind kind = Kind::pipe);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // The descriptor the host hands to the module.
  [[nodiscard]] int fd() const { return module_end_; }

  // Everything the camera has received since the last call.
  Bytes take_bytes();

  // Waits (a few seconds at most) until `count` bytes have arrived, for a
  // pseudo-terminal, which hands bytes over asynchronously.
  void wait_for_bytes(std::size_t count);

  // take_bytes() as commands, checking that the bytes are whole frames for
  // `address` with valid checksums (a test failure otherwise).
  Commands take_commands(std::uint8_t address = 1);

 private:
  int module_end_ = -1;
  int camera_end_ = -1;
  Bytes pending_;
};

// Redirects standard error to a pipe while it lives; text() is what was
// written to it.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Stops capturing (once) and returns everything captured.
  std::string text();

 private:
  int saved_stderr_ = -1;
  int read_end_ = -1;
  std::string captured_;
};

}  // namespace vazedada::testing
