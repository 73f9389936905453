#include "line/pty.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "line/termios.hpp"

namespace line {

Pty::Pty(Pty&& other) noexcept
    : master(std::exchange(other.master, -1)),
      slave(std::exchange(other.slave, -1)),
      path(std::move(other.path)) {}

Pty& Pty::operator=(Pty&& other) noexcept {
  if (this != &other) {
    Pty discarded(std::move(*this));
    master = std::exchange(other.master, -1);
    slave = std::exchange(other.slave, -1);
    path = std::move(other.path);
  }
  return *this;
}

Pty::~Pty() {
  if (slave >= 0) {
    ::close(slave);
  }
  if (master >= 0) {
    ::close(master);
  }
}

Pty open_pty(PtySlave slave) {
  Pty pty;
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0) {
    throw LineError("cannot create a pseudo-terminal: " + errno_text(errno));
  }
  if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
    throw LineError("cannot unlock the pseudo-terminal: " + errno_text(errno));
  }
  const char* name = ::ptsname(pty.master);
  if (name == nullptr) {
    throw LineError("cannot name the pseudo-terminal: " + errno_text(errno));
  }
  pty.path = name;
  if (slave == PtySlave::left) {
    // The pair's settings are shared: set through the master, they hold
    // when the host opens the slave. A slave opened here and closed again
    // would leave the master reading a hang-up before the host comes.
    configure_raw(pty.master, B2400, CS8);
    return pty;
  }
  pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) {
    throw LineError("cannot open " + pty.path + ": " + errno_text(errno));
  }
  // Raw from the start, so the bytes cross unchanged even before a host
  // sets the line up.
  configure_raw(pty.slave, B2400, CS8);
  return pty;
}

}  // namespace line
