// The one way a frame leaves the module.
//
// A command call costs its frames' single-byte writes and little more
// (bench/module_bench.cpp measures it against the same writes made
// directly). So the path of a frame that goes straight out is kept to those
// writes: it is inline in each command, asks nothing of the port, and
// touches errno once; everything a port that refuses a byte needs is out of
// line, in finish_failed_byte.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "link/frame.hpp"
#include "link/module_state.hpp"

namespace vazedada::link {

enum SendResult : int {
  SEND_OK = 0,
  SEND_FAILED = -1,
};

// Hands one byte to the port: send(2) without SIGPIPE for a socket, so a
// network serial server that hangs up fails the frame instead of killing the
// host; write(2) for everything else.
[[nodiscard]] inline ssize_t put_byte(int fd, bool is_socket, const std::uint8_t& byte) {
  if (is_socket) {
    return ::send(fd, &byte, 1, MSG_NOSIGNAL);
  }
  return ::write(fd, &byte, 1);
}

// Finishes a byte whose first write failed, errno saying why: repeats it
// after a signal, waits for room on a full non-blocking port, and reports a
// failure (sender.cpp). Returns true when the byte went through in the end
// (errno is then the caller's to put back); false when the frame fails,
// after perror("write"), errno the call's first failure.
[[gnu::cold]] [[gnu::noinline]] [[nodiscard]] bool finish_failed_byte(int fd,
                                                                      const std::uint8_t& byte);

// Builds the frame for `command` with the bound camera address and writes it
// to the bound port, one byte per write(2) (per send(2) to a socket). A
// non-blocking port that is full is waited for, so the frame goes out as on
// a blocking one. Returns SEND_OK when all seven bytes were handed to the
// port, errno as it was; SEND_FAILED when no port is bound (nothing written,
// nothing printed, errno as it was) or when a write failed (perror("write"),
// the rest of the frame dropped, errno the first failure of the call, see
// ModuleState::call_error). A write that returns 0 counts as done: the port
// took no error, and a serial driver that reports 0 for a blocking
// descriptor has nothing better to say. Call with the module lock held.
[[nodiscard]] inline SendResult ptz_send_frame(const Command& command) {
  const int fd = module_state.port_fd;
  if (fd < 0) {
    return SEND_FAILED;
  }
  const Frame frame = make_frame(low_byte(module_state.camera_address), command);
  const int errno_before = errno;
  // Looked at again only after a refused byte, the one time it can change.
  bool is_socket = module_state.port_is_socket;
  for (const std::uint8_t& byte : frame.bytes) {
    if (put_byte(fd, is_socket, byte) < 0) {
      if (!finish_failed_byte(fd, byte)) {
        return SEND_FAILED;
      }
      is_socket = module_state.port_is_socket;
    }
  }
  // Every byte went through: errno as it was before the frame, whatever a
  // repeated write left in it (and the C library leaves it alone when a
  // write succeeds, but a write another library put in front of it may
  // not).
  errno = errno_before;
  return SEND_OK;
}

}  // namespace vazedada::link
