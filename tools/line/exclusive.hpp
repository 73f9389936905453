// A serial line this program alone writes: a second writer on the line
// would mix its frames with ours, so it is locked against every program
// that asks, and the line's settings are put back when we are done.
#pragma once

#include <termios.h>

#include <string>

#include "line/error.hpp"

namespace line {

// A line taken for this program: locked with flock (every cooperating
// program) and, for a terminal, TIOCEXCL (every other opener but root), and
// set up raw at a speed and character size with no parity and one stop bit.
// Its previous settings are put back and the lock given up when it is
// destroyed, whatever the way out.
class ExclusiveLine {
 public:
  enum class Ownership {
    borrow,  // the caller closes the descriptor, after the line is gone
    own,     // the line closes it when it goes, or when taking it fails
  };

  // Opens the serial device at `path` as open_device does and takes it.
  // Throws LineError; when the line is taken, the message names the
  // holder: "/dev/ttyUSB0 is in use by process 1234 (ptzctl)".
  ExclusiveLine(const std::string& path, speed_t speed, tcflag_t char_size = CS8);
  // Takes a descriptor that is already open: a pipe, socket or
  // pseudo-terminal is locked; a terminal is also made exclusive and set up.
  // `name` is what messages call the line. Throws LineError as above.
  ExclusiveLine(int fd, std::string name, speed_t speed, tcflag_t char_size, Ownership ownership);
  ExclusiveLine(const ExclusiveLine&) = delete;
  ExclusiveLine& operator=(const ExclusiveLine&) = delete;
  ~ExclusiveLine();

  [[nodiscard]] int fd() const { return fd_; }
  // The device's path, or the name an adopted descriptor was given.
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  void take(bool terminal, speed_t speed, tcflag_t char_size);
  [[nodiscard]] LineError taken(const std::string& how, int error) const;
  [[noreturn]] void give_up(const LineError& error);
  void release() noexcept;

  std::string path_;
  int fd_ = -1;
  bool owns_ = false;
  bool locked_ = false;
  bool exclusive_ = false;
  bool restore_ = false;
  termios saved_{};
};

}  // namespace line
