/*
 * Repeats read and write calls until the whole count is done, the input ends or a real error
 * appears.
 */
#include "line/descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace line {

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      // A write of 0 sets no errno, and trying again could loop forever, so it is reported as
      // ENOSPC.
      return written < 0 ? errno : ENOSPC;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

std::vector<std::uint8_t> read_up_to(int fd, std::size_t count, const std::string& name) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      const int error = errno;
      throw LineError("cannot read " + name + ": " + errno_text(error), error);
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zeros that were never overwritten when the input ended early.
  bytes.resize(got);
  return bytes;
}

}  // namespace line
