#include "support/port.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

#include <gtest/gtest.h>

#include "line/error.hpp"
#include "line/pty.hpp"
#include "tests/support/time_scale.hpp"

namespace vazedada::testing {
namespace {

void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  ASSERT_NE(flags, -1);
  ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
}

// A TCP connection on 127.0.0.1: the accepted end is the camera's.
void connect_over_loopback(int& camera_end, int& module_end) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  EXPECT_EQ(bind(listener, generic, length), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  EXPECT_EQ(getsockname(listener, generic, &length), 0);
  module_end = socket(AF_INET, SOCK_STREAM, 0);
  // Without a loopback interface nothing would ever come to accept().
  ASSERT_EQ(connect(module_end, generic, length), 0) << "no TCP over 127.0.0.1 here";
  camera_end = accept(listener, nullptr, nullptr);
  EXPECT_GE(camera_end, 0);
  close(listener);
}

}  // namespace

Port::Port(Kind kind) : kind_(kind) {
  if (kind == Kind::pipe) {
    std::array<int, 2> ends{};
    EXPECT_EQ(pipe(ends.data()), 0);
    camera_end_ = ends[0];
    module_end_ = ends[1];
  } else if (kind == Kind::socket) {
    std::array<int, 2> ends{};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()), 0);
    camera_end_ = ends[0];
    module_end_ = ends[1];
  } else if (kind == Kind::tcp) {
    connect_over_loopback(camera_end_, module_end_);
  } else {
    // Raw at 2400 8N1 from the start, as a host configures the line for the
    // camera, so no byte is translated on its way.
    try {
      line::Pty pty = line::open_pty();
      camera_end_ = std::exchange(pty.master, -1);
      module_end_ = std::exchange(pty.slave, -1);
    } catch (const line::LineError& error) {
      ADD_FAILURE() << error.what();
    }
  }
  set_nonblocking(camera_end_);
}

void Port::make_nonblocking() { set_nonblocking(module_end_); }

void Port::shrink_buffer() {
  if (kind_ == Kind::pipe) {
    EXPECT_GT(fcntl(module_end_, F_SETPIPE_SZ, 4096), 0);
  } else if (kind_ == Kind::socket || kind_ == Kind::tcp) {
    const int size = 1024;  // the kernel rounds it up to its minimum
    EXPECT_EQ(setsockopt(module_end_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    EXPECT_EQ(setsockopt(camera_end_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
  }
}

namespace {

// How long a full line must stay full: for a pseudo-terminal, longer
// where the tests' time scale says the machine is slower (an emulated
// board under load moves its bytes on later). Not for TCP: a wait much
// past 100 ms lets the kernel open the window again.
int settle_ms(Port::Kind kind) {
  constexpr int BASE_MS = 100;
  if (kind != Port::Kind::pseudo_terminal) {
    return BASE_MS;
  }
  return BASE_MS * support::time_scale();
}

}  // namespace

std::size_t Port::fill_buffer() {
  const int flags = fcntl(module_end_, F_GETFL);
  EXPECT_EQ(fcntl(module_end_, F_SETFL, flags | O_NONBLOCK), 0);
  std::size_t filled = 0;
  const std::array<std::uint8_t, 256> filler{};
  // Big writes first; a pipe takes a write of up to a page only whole, so
  // single bytes fill the rest. A pseudo-terminal moves what it was given
  // on to the reading side a little later, which makes room again: fill
  // until the line has stayed full for a while, so a write that follows
  // really blocks.
  const int settle = settle_ms(kind_);
  constexpr int MAX_ROUNDS = 100;
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    for (const std::size_t chunk : {filler.size(), std::size_t{1}}) {
      for (;;) {
        const ssize_t written = ::write(module_end_, filler.data(), chunk);
        if (written <= 0) {
          break;
        }
        filled += static_cast<std::size_t>(written);
      }
    }
    pollfd line{module_end_, POLLOUT, 0};
    if (::poll(&line, 1, settle) == 0) {
      break;
    }
  }
  EXPECT_EQ(fcntl(module_end_, F_SETFL, flags), 0);
  return filled;
}

void Port::close_camera_end() {
  if (camera_end_ >= 0) {
    close(camera_end_);
    camera_end_ = -1;
  }
}

void Port::reset_camera_end() {
  const linger abort_on_close{1, 0};
  EXPECT_EQ(setsockopt(camera_end_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close),
            0);
  close_camera_end();
}

Port::~Port() {
  if (module_end_ >= 0) {
    close(module_end_);
  }
  if (camera_end_ >= 0) {
    close(camera_end_);
  }
}

Bytes Port::take_bytes() {
  const Bytes available = camera_end_ >= 0 ? read_available(camera_end_) : Bytes{};
  Bytes bytes = std::move(pending_);
  pending_.clear();
  bytes.insert(bytes.end(), available.begin(), available.end());
  return bytes;
}

void Port::wait_for_bytes(std::size_t count) {
  constexpr int POLL_MS = 10;
  constexpr int ATTEMPTS = 500;
  for (int attempt = 0; attempt < ATTEMPTS && pending_.size() < count; ++attempt) {
    const Bytes available = read_available(camera_end_);
    pending_.insert(pending_.end(), available.begin(), available.end());
    if (pending_.size() < count) {
      pollfd readable{camera_end_, POLLIN, 0};
      static_cast<void>(poll(&readable, 1, POLL_MS));
    }
  }
}

Commands Port::take_commands(std::uint8_t address) {
  const Bytes bytes = take_bytes();
  Commands commands;
  if (bytes.size() % 7 != 0) {
    ADD_FAILURE() << "not whole frames: " << hex(bytes);
    return commands;
  }
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    const Command command{bytes[at + 2], bytes[at + 3], bytes[at + 4], bytes[at + 5]};
    const Bytes expected = frame_bytes(address, command);
    const Bytes got(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 7));
    EXPECT_EQ(hex(got), hex(expected)) << "frame " << at / 7;
    commands.push_back(command);
  }
  return commands;
}

const char* kind_name(Port::Kind kind) {
  switch (kind) {
    case Port::Kind::pipe:
      return "pipe";
    case Port::Kind::pseudo_terminal:
      return "pseudo_terminal";
    case Port::Kind::socket:
      return "socket";
    case Port::Kind::tcp:
      return "tcp";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, Port::Kind kind) { return out << kind_name(kind); }

SignalDisposition::SignalDisposition(void (*handler)(int)) {
  saved_ = std::signal(SIGPIPE, handler);
}

SignalDisposition::~SignalDisposition() { std::signal(SIGPIPE, saved_); }

CapturedStderr::CapturedStderr() {
  std::fflush(stderr);
  std::array<int, 2> ends{};
  EXPECT_EQ(pipe(ends.data()), 0);
  read_end_ = ends[0];
  saved_stderr_ = dup(STDERR_FILENO);
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  set_nonblocking(read_end_);
}

CapturedStderr::~CapturedStderr() { static_cast<void>(text()); }

std::string CapturedStderr::text() {
  if (saved_stderr_ >= 0) {
    std::fflush(stderr);
    dup2(saved_stderr_, STDERR_FILENO);
    close(saved_stderr_);
    saved_stderr_ = -1;
    const Bytes bytes = read_available(read_end_);
    captured_.assign(bytes.begin(), bytes.end());
    close(read_end_);
    read_end_ = -1;
  }
  return captured_;
}

}  // namespace vazedada::testing
