#include "link/sender.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "link/module_state.hpp"

namespace vazedada::link {
namespace {

// Linux gives both names one value, so testing EAGAIN covers EWOULDBLOCK.
static_assert(EAGAIN == EWOULDBLOCK);

// Whether the host opened the port O_NONBLOCK. Asked only once a write has
// found no room, so a frame that goes straight out makes no extra system
// call. The kernel is asked directly: the C library's fcntl on 32-bit ARM is
// its large-file form, new in glibc 2.28, and the status flags have nothing
// to do with file offsets. Flags that cannot be read count as blocking.
[[nodiscard]] bool is_nonblocking(int fd) {
  const long flags = ::syscall(SYS_fcntl, fd, F_GETFL);
  return flags >= 0 && (static_cast<unsigned long>(flags) & O_NONBLOCK) != 0;
}

enum class Wait { room, trouble, failed };

// Waits until a non-blocking port has room again, or reports trouble
// instead: a hang-up, an error, a descriptor that is not open. A signal
// does not end the wait. On trouble `still_full_error` gets the errno that
// names it (EPIPE for a hang-up, EIO for an error, EBADF for a descriptor
// that is not open), for a port that, written again, still has no room;
// poll(2) failing leaves its own errno.
[[nodiscard]] Wait wait_for_room(int fd, int& still_full_error) {
  for (;;) {
    pollfd port{fd, POLLOUT, 0};
    if (::poll(&port, 1, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Wait::failed;
    }
    if ((port.revents & POLLNVAL) != 0) {
      still_full_error = EBADF;
      return Wait::trouble;
    }
    if ((port.revents & POLLHUP) != 0) {
      still_full_error = EPIPE;
      return Wait::trouble;
    }
    if ((port.revents & POLLERR) != 0) {
      still_full_error = EIO;
      return Wait::trouble;
    }
    if ((port.revents & POLLOUT) != 0) {
      return Wait::room;
    }
  }
}

// Prints why the write failed, then leaves errno naming the call's first
// failure: this one, or an earlier frame's of the same call. perror itself
// may change errno on its way (glibc does, the first time standard error is
// a write-only descriptor).
void report_failed_write() {
  const int error = errno;
  std::perror("write");
  if (module_state.call_error == 0) {
    module_state.call_error = error;
  }
  errno = module_state.call_error;
}

}  // namespace

// Finishes a byte whose write failed, errno saying why. A write interrupted
// by a signal before it took the byte is repeated, so a signal never cuts a
// frame. A non-blocking port that cannot take the byte yet is waited for and
// written again, so a full output buffer never cuts a frame either; a
// blocking port that says so has run out of the send timeout its host gave
// it (SO_SNDTIMEO), and the frame fails. When the wait ends in trouble the
// byte is written once more, and the error of that write is reported: the
// kernel's own reason, as a blocking port would have given it. A byte that
// goes through in the end leaves errno to ptz_send_frame, which puts back
// what it was before the frame.
bool finish_failed_byte(int fd, const std::uint8_t& byte) {
  int still_full_error = 0;  // set once a wait has ended in trouble
  for (;;) {
    const int error = errno;
    if (error == ENOTSOCK) {
      // The host put another file under the socket's number (/dev/null, say,
      // before closing the line); it takes plain writes from now on.
      module_state.port_is_socket = false;
    } else if (error == EAGAIN) {
      if (still_full_error != 0) {
        // Trouble, and still no room: writing again would only spin.
        errno = still_full_error;
        break;
      }
      if (!is_nonblocking(fd)) {
        errno = EAGAIN;
        break;
      }
      if (wait_for_room(fd, still_full_error) == Wait::failed) {
        break;
      }
    } else if (error != EINTR) {
      break;
    }
    if (put_byte(fd, module_state.port_is_socket, byte) >= 0) {
      return true;
    }
  }
  report_failed_write();
  return false;
}

}  // namespace vazedada::link
