// Serial lines for the tools: a raw 8N1 port at a given speed, and
// pseudo-terminals standing in for a camera's line.
#pragma once

#include <termios.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace line {

// A failure to open or set up a line, with the reason in its message.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The termios speed code for a rate in baud, when the line supports it.
[[nodiscard]] std::optional<speed_t> baud_code(unsigned baud);
[[nodiscard]] const std::vector<unsigned>& supported_bauds();
// The rate of a termios speed code, or 0 when unknown.
[[nodiscard]] unsigned baud_of_code(speed_t code);

// Makes `fd` a raw line: `speed` (a termios code), `char_size` (CS5 to CS8),
// no parity, one stop bit, receiver on, modem lines ignored.
void configure_raw(int fd, speed_t speed, tcflag_t char_size);

// Opens a serial device for reading and writing without making it the
// controlling terminal. Throws LineError with the reason.
[[nodiscard]] int open_device(const std::string& path);

// A pseudo-terminal pair: the host opens `path` (the slave side); the
// camera reads `master`. The slave is kept open too, so the line survives a
// host closing and reopening it.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;

  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  Pty(Pty&& other) noexcept;
  Pty& operator=(Pty&& other) noexcept;
  ~Pty();
};

[[nodiscard]] Pty open_pty();

// "No such file or directory", for errno.
[[nodiscard]] std::string errno_text(int error);

}  // namespace line

namespace line {

// Who else has the device at `path` open, from /proc: "process 1234
// (ptzcam)", several joined by ", ", or "" when none is found (another
// user's processes may be hidden).
[[nodiscard]] std::string holders_of(const std::string& path);

// A serial device this program alone reads: opened as open_device does,
// locked with flock (every cooperating program) and TIOCEXCL (every other
// opener but root), set up raw 8N1 at `speed`; its previous settings are put
// back and the lock given up when it is destroyed, whatever the way out.
class ExclusiveLine {
 public:
  // Throws LineError naming the holder when the line is taken.
  ExclusiveLine(const std::string& path, speed_t speed);
  ExclusiveLine(const ExclusiveLine&) = delete;
  ExclusiveLine& operator=(const ExclusiveLine&) = delete;
  ~ExclusiveLine();

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  termios saved_{};
  bool restore_ = false;
};

}  // namespace line
