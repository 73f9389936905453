/*
 * Translates between baud rates and termios codes through one table, and opens and sets up
 * terminal descriptors. open_device leaves the line's settings alone; configure_raw applies them
 * afterwards, and also works on a descriptor opened elsewhere. A system call that fails ends in a
 * LineError with the errno text and number.
 */
#include "line/termios.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace line {
namespace {

struct BaudEntry {
  unsigned baud;
  speed_t code;
};

// Both lookups and supported_bauds read this table, so a new rate is added here alone.
const std::vector<BaudEntry>& baud_table() {
  static const std::vector<BaudEntry> table{
      {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
      {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400},
  };
  return table;
}

}  // namespace

std::optional<speed_t> baud_code(unsigned baud) {
  for (const auto& entry : baud_table()) {
    if (entry.baud == baud) {
      return entry.code;
    }
  }
  return std::nullopt;
}

const std::vector<unsigned>& supported_bauds() {
  static const std::vector<unsigned> bauds = [] {
    std::vector<unsigned> list;
    for (const auto& entry : baud_table()) {
      list.push_back(entry.baud);
    }
    return list;
  }();
  return bauds;
}

unsigned baud_of_code(speed_t code) {
  for (const auto& entry : baud_table()) {
    if (entry.code == code) {
      return entry.baud;
    }
  }
  return 0;
}

void configure_raw(int fd, speed_t speed, tcflag_t char_size) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    const int error = errno;
    throw LineError("cannot read the line settings: " + errno_text(error), error);
  }
  ::cfmakeraw(&settings);
  // CSIZE is a field of several bits, so it is emptied before char_size goes in: cfmakeraw leaves
  // CS8, and CS7 ORed onto that would still be CS8.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= char_size | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With these two, a blocking read waits without a time limit for the first byte, then returns
  // what has arrived.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) {
    const int error = errno;
    throw LineError("the line does not take that speed: " + errno_text(error), error);
  }
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    const int error = errno;
    throw LineError("cannot set up the line: " + errno_text(error), error);
  }
}

int open_device(const std::string& path) {
  // Non-blocking for the open only, so a modem line without carrier does not
  // hang it.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw LineError("cannot open " + path + ": " + errno_text(error), error);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw LineError("cannot set up " + path + ": " + errno_text(error), error);
  }
  if (::isatty(fd) == 0) {
    const int error = errno;
    ::close(fd);
    throw LineError(path + " is not a serial line (not a terminal device)", error);
  }
  return fd;
}

}  // namespace line
