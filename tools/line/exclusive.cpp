#include "line/exclusive.hpp"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "line/holders.hpp"
#include "line/termios.hpp"

namespace line {

ExclusiveLine::ExclusiveLine(const std::string& path, speed_t speed, tcflag_t char_size)
    : path_(path), owns_(true) {
  try {
    fd_ = open_device(path);
  } catch (const LineError& error) {
    if (error.error() == EBUSY) {
      throw taken("opened for exclusive use", EBUSY);
    }
    throw;
  }
  take(true, speed, char_size);
}

ExclusiveLine::ExclusiveLine(int fd, std::string name, speed_t speed, tcflag_t char_size,
                             Ownership ownership)
    : path_(std::move(name)), fd_(fd), owns_(ownership == Ownership::own) {
  take(::isatty(fd) != 0, speed, char_size);
}

ExclusiveLine::~ExclusiveLine() { release(); }

namespace {

// Every pseudo-terminal master on the machine is an opening of devpts' one
// ptmx inode, so a lock on one would be a lock on all of them. A master
// needs none: no other program can open it.
bool pty_master(int fd) {
  unsigned int number = 0;
  return ::ioctl(fd, TIOCGPTN, &number) == 0;
}

}  // namespace

void ExclusiveLine::take(bool terminal, speed_t speed, tcflag_t char_size) {
  if (pty_master(fd_)) {
    // Nothing to lock (see pty_master); the settings are taken as for
    // any terminal.
  } else if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      give_up(taken("another program holds its lock", error));
    }
    give_up(LineError("cannot lock " + path_ + ": " + errno_text(error), error));
  } else {
    locked_ = true;
  }
  if (!terminal) {
    return;
  }
  if (::tcgetattr(fd_, &saved_) != 0) {
    const int error = errno;
    give_up(LineError("cannot read the settings of " + path_ + ": " + errno_text(error), error));
  }
  restore_ = true;
  // Root may still open it; the lock above keeps out every program that
  // asks for it.
  exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0;
  try {
    configure_raw(fd_, speed, char_size);
  } catch (const LineError& error) {
    give_up(LineError(path_ + ": " + error.what(), error.error()));
  }
}

LineError ExclusiveLine::taken(const std::string& how, int error) const {
  std::string holders = holders_of(path_);
  // An adopted descriptor's name need not be a path.
  if (holders.empty() && fd_ >= 0) {
    holders = holders_of("/proc/self/fd/" + std::to_string(fd_));
  }
  return LineError(path_ + " is in use" + (holders.empty() ? " (" + how + ")" : " by " + holders),
                   error);
}

void ExclusiveLine::give_up(const LineError& error) {
  release();
  throw error;
}

void ExclusiveLine::release() noexcept {
  if (restore_) {
    // What the line was set to before; a line that has gone takes none.
    static_cast<void>(::tcsetattr(fd_, TCSANOW, &saved_));
  }
  if (exclusive_) {
    static_cast<void>(::ioctl(fd_, TIOCNXCL));
  }
  if (locked_) {
    static_cast<void>(::flock(fd_, LOCK_UN));
  }
  if (owns_ && fd_ >= 0) {
    ::close(fd_);
  }
}

}  // namespace line
