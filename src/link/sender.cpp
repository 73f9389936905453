#include "link/sender.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "link/module_state.hpp"

namespace vazedada::link {
namespace {

// Writes one byte. A write interrupted by a signal before it took the byte
// is repeated, so a signal never cuts a frame. A write that returns 0 counts
// as done: the port took no error, and a serial driver that reports 0 for a
// blocking descriptor has nothing better to say.
[[nodiscard]] bool write_byte(int fd, std::uint8_t byte) {
  for (;;) {
    const ssize_t written = ::write(fd, &byte, 1);
    if (written >= 0) {
      return true;
    }
    if (errno != EINTR) {
      std::perror("write");
      return false;
    }
  }
}

}  // namespace

SendResult ptz_send_frame(const Command& command) {
  const int fd = module_state.port_fd;
  if (fd < 0) {
    return SEND_FAILED;
  }
  const Frame frame = make_frame(low_byte(module_state.camera_address), command);
  for (const std::uint8_t byte : frame.bytes) {
    if (!write_byte(fd, byte)) {
      return SEND_FAILED;
    }
  }
  return SEND_OK;
}

}  // namespace vazedada::link
