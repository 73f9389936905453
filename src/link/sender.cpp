#include "link/sender.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "link/module_state.hpp"

namespace vazedada::link {
namespace {

// Linux gives both names one value, so testing EAGAIN covers EWOULDBLOCK.
static_assert(EAGAIN == EWOULDBLOCK);

// Hands one byte to the port: send(2) without SIGPIPE for a socket, so a
// network serial server that hangs up fails the frame instead of killing the
// host; write(2) for everything else.
[[nodiscard]] ssize_t put_byte(int fd, bool is_socket, const std::uint8_t& byte) {
  if (is_socket) {
    return ::send(fd, &byte, 1, MSG_NOSIGNAL);
  }
  return ::write(fd, &byte, 1);
}

// Waits until a non-blocking port takes a byte again. Returns false, with
// errno set for the message, when the port reports an error instead: EBADF
// for a descriptor that is not open, EPIPE for a hang-up, EIO for any other
// error. A signal does not end the wait.
[[nodiscard]] bool wait_until_writable(int fd) {
  for (;;) {
    pollfd port{fd, POLLOUT, 0};
    const int ready = ::poll(&port, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if ((port.revents & POLLNVAL) != 0) {
      errno = EBADF;
      return false;
    }
    if ((port.revents & POLLHUP) != 0) {
      errno = EPIPE;
      return false;
    }
    if ((port.revents & POLLERR) != 0) {
      errno = EIO;
      return false;
    }
    if ((port.revents & POLLOUT) != 0) {
      return true;
    }
  }
}

// Prints why the frame failed, keeping errno for the host: perror may
// change it on its way (glibc does, the first time standard error is a
// write-only descriptor).
void report_failed_write() {
  const int error = errno;
  std::perror("write");
  errno = error;
}

// Writes one byte. A write interrupted by a signal before it took the byte
// is repeated, so a signal never cuts a frame; so is a write that a
// non-blocking port could not take yet, once the port is writable again, so
// a full output buffer never cuts a frame either. A write that returns 0
// counts as done: the port took no error, and a serial driver that reports
// 0 for a blocking descriptor has nothing better to say.
[[nodiscard]] bool write_byte(int fd, std::uint8_t byte) {
  for (;;) {
    if (put_byte(fd, module_state.port_is_socket, byte) >= 0) {
      return true;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == ENOTSOCK) {
      // The host put another file under the socket's number (/dev/null, say,
      // before closing the line); it takes plain writes from now on.
      module_state.port_is_socket = false;
      continue;
    }
    if (errno != EAGAIN || !wait_until_writable(fd)) {
      report_failed_write();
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
