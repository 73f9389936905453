#include "line/termios.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace line {
namespace {

struct BaudEntry {
  unsigned baud;
  speed_t code;
};

const std::vector<BaudEntry>& baud_table() {
  static const std::vector<BaudEntry> table{
      {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
      {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400},
  };
  return table;
}

}  // namespace

std::string errno_text(int error) { return std::strerror(error); }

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
    throw LineError("cannot read the line settings: " + errno_text(errno));
  }
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= char_size | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) {
    throw LineError("the line does not take that speed: " + errno_text(errno));
  }
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    throw LineError("cannot set up the line: " + errno_text(errno));
  }
}

int open_device(const std::string& path) {
  // Non-blocking for the open only, so a modem line without carrier does not
  // hang it.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw LineError("cannot open " + path + ": " + errno_text(errno));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    throw LineError("cannot set up " + path + ": " + errno_text(error));
  }
  if (::isatty(fd) == 0) {
    ::close(fd);
    throw LineError(path + " is not a serial line (not a terminal device)");
  }
  return fd;
}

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

Pty open_pty() {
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

namespace line {
namespace {

// The open descriptors of process `pid` that are the device `device`.
bool holds(const std::string& pid, dev_t device) {
  const std::string dir = "/proc/" + pid + "/fd";
  DIR* const fds = ::opendir(dir.c_str());
  if (fds == nullptr) {
    return false;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(fds)) {
    struct stat target {};
    if (entry->d_name[0] != '.' && ::stat((dir + "/" + entry->d_name).c_str(), &target) == 0 &&
        S_ISCHR(target.st_mode) && target.st_rdev == device) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

std::string process_name(const std::string& pid) {
  std::string name;
  std::ifstream comm("/proc/" + pid + "/comm");
  std::getline(comm, name);
  return "process " + pid + (name.empty() ? "" : " (" + name + ")");
}

// The processes holding a flock on the file `line` is, from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 1234 00:18:5 0 EOF" (device major:minor in
// hex, then the inode).
std::string lock_holders(const struct stat& line) {
  std::array<char, 64> where{};
  std::snprintf(where.data(), where.size(), "%02x:%02x:%llu", major(line.st_dev),
                minor(line.st_dev), static_cast<unsigned long long>(line.st_ino));
  std::ifstream locks("/proc/locks");
  std::string holders;
  for (std::string entry; std::getline(locks, entry);) {
    std::istringstream fields(entry);
    std::string number;
    std::string kind;
    std::string mode;
    std::string access;
    std::string pid;
    std::string file;
    fields >> number >> kind;
    if (kind == "->") {  // a waiter, not a holder
      continue;
    }
    fields >> mode >> access >> pid >> file;
    if (kind == "FLOCK" && file == where.data()) {
      holders += (holders.empty() ? "" : ", ") + process_name(pid);
    }
  }
  return holders;
}

}  // namespace

std::string holders_of(const std::string& path) {
  struct stat line {};
  if (::stat(path.c_str(), &line) != 0 || !S_ISCHR(line.st_mode)) {
    return "";
  }
  // The lock's holder is the one that matters; failing that, whoever has
  // the line open.
  std::string holders = lock_holders(line);
  if (!holders.empty()) {
    return holders;
  }
  const std::string self = std::to_string(::getpid());
  DIR* const proc = ::opendir("/proc");
  if (proc == nullptr) {
    return "";
  }
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self ||
        !holds(pid, line.st_rdev)) {
      continue;
    }
    holders += (holders.empty() ? "" : ", ") + process_name(pid);
  }
  ::closedir(proc);
  return holders;
}

ExclusiveLine::ExclusiveLine(const std::string& path, speed_t speed) : path_(path) {
  const auto taken = [&path](const std::string& how) {
    const std::string holders = holders_of(path);
    return LineError(path + " is in use" + (holders.empty() ? " (" + how + ")" : " by " + holders));
  };
  try {
    fd_ = open_device(path);
  } catch (const LineError&) {
    if (errno == EBUSY) {
      throw taken("opened for exclusive use");
    }
    throw;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd_);
    if (error == EWOULDBLOCK) {
      throw taken("another program holds its lock");
    }
    throw LineError("cannot lock " + path + ": " + errno_text(error));
  }
  if (::tcgetattr(fd_, &saved_) != 0) {
    const int error = errno;
    ::close(fd_);
    throw LineError("cannot read the settings of " + path + ": " + errno_text(error));
  }
  restore_ = true;
  // Root may still open it; the lock above keeps out every program that
  // asks for it.
  static_cast<void>(::ioctl(fd_, TIOCEXCL));
  try {
    configure_raw(fd_, speed, CS8);
  } catch (const LineError& error) {
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    throw LineError(path + ": " + error.what());
  }
}

ExclusiveLine::~ExclusiveLine() {
  if (restore_) {
    // What the line was set to before; a line that has gone takes none.
    static_cast<void>(::tcsetattr(fd_, TCSANOW, &saved_));
  }
  static_cast<void>(::ioctl(fd_, TIOCNXCL));
  ::close(fd_);
}

}  // namespace line
