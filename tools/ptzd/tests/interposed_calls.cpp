// The system calls the camera desk's tests make fail: the state store's
// fsync as a full disk's, the module's writes as an unplugged port's.
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "ptzd/tests/camera_desk_fixture.hpp"

namespace ptzd_test {
std::atomic<bool> disk_full{false};
std::atomic<int> failing_write{0};
std::mutex synced_lock;
std::vector<std::string> synced;
}  // namespace ptzd_test

using ptzd_test::disk_full;
using ptzd_test::failing_write;
using ptzd_test::synced;
using ptzd_test::synced_lock;

// The state store's fsync, failing as a full disk does while `disk_full`,
// and noting which file or directory each one was for.
extern "C" int fsync(int fd) {
  if (disk_full) {
    errno = ENOSPC;
    return -1;
  }
  char path[4096];
  const auto length =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (length > 0) {
    const std::lock_guard hold(synced_lock);
    synced.emplace_back(path, static_cast<std::size_t>(length));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// The module's writes, failing on a terminal as an unplugged port's do
// while `failing_write` is set.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (const int error = failing_write.load(); error != 0 && ::isatty(fd) == 1) {
    errno = error;
    return -1;
  }
  return ::syscall(SYS_write, fd, data, size);
}
