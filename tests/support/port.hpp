// The far end of the serial line: what the camera would receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "support/frames.hpp"

namespace vazedada::testing {

// A port the module writes to and the test reads back from: a pipe, a
// pseudo-terminal in raw mode, or a socket (as a network serial server's
// line is): a local socket pair, or TCP over the loopback interface.
class Port {
 public:
  enum class Kind { pipe, pseudo_terminal, socket, tcp };

  explicit Port(Kind kind = Kind::pipe);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // The descriptor the host hands to the module.
  [[nodiscard]] int fd() const { return module_end_; }

  // The module's end as a host that opened it O_NONBLOCK hands it over.
  void make_nonblocking();
  // The smallest output buffer the kind allows (a pipe of one page, a
  // socket's minimum), so that it fills after a few hundred frames.
  void shrink_buffer();
  // The camera goes away: its end is closed, nothing reads the line.
  void close_camera_end();
  // The camera's end of a TCP line closes with a reset, as a network serial
  // server that drops the connection does.
  void reset_camera_end();
  // Fills the output buffer to the last byte, with bytes no frame begins
  // with, and returns how many it took; the module's end stays as it was.
  std::size_t fill_buffer();

  // Everything the camera has received since the last call.
  Bytes take_bytes();

  // Waits (a few seconds at most) until `count` bytes have arrived, for a
  // pseudo-terminal, which hands bytes over asynchronously.
  void wait_for_bytes(std::size_t count);

  // take_bytes() as commands, checking that the bytes are whole frames for
  // `address` with valid checksums (a test failure otherwise).
  Commands take_commands(std::uint8_t address = 1);

 private:
  Kind kind_ = Kind::pipe;
  int module_end_ = -1;
  int camera_end_ = -1;
  Bytes pending_;
};

// "pipe", "pseudo_terminal", "socket", "tcp": for test names and messages.
const char* kind_name(Port::Kind kind);
std::ostream& operator<<(std::ostream& out, Port::Kind kind);

// The host's SIGPIPE disposition for the length of a test.
class SignalDisposition {
 public:
  explicit SignalDisposition(void (*handler)(int));
  ~SignalDisposition();
  SignalDisposition(const SignalDisposition&) = delete;
  SignalDisposition& operator=(const SignalDisposition&) = delete;

 private:
  void (*saved_)(int) = nullptr;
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
