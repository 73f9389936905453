// Which failures mean the line itself is gone: the reasons by name, and
// the reasons real lines give once their other side has gone away.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "line/lost.hpp"
#include "line/pty.hpp"

namespace {

TEST(LineLost, TheReasonsOfAPortThatIsGone) {
  struct Case {
    int error_number;
    bool lost;
  };
  for (const Case& c :
       {Case{EIO, true}, Case{ENXIO, true}, Case{ENODEV, true}, Case{EPIPE, true},
        Case{ECONNRESET, true}, Case{EBADF, true}, Case{0, false}, Case{EINTR, false},
        Case{EAGAIN, false}, Case{EINVAL, false}, Case{ENOSPC, false}, Case{ENOMEM, false},
        Case{EACCES, false}, Case{EBUSY, false}}) {
    EXPECT_EQ(line::is_lost(c.error_number), c.lost) << std::strerror(c.error_number);
  }
}

// errno after writing one byte to `fd`, 0 when the byte went.
int write_error(int fd) {
  const char byte = 0x55;
  return ::write(fd, &byte, 1) < 0 ? errno : 0;
}

// The same through a socket, without the SIGPIPE that would end the test.
int send_error(int fd) {
  const char byte = 0x55;
  return ::send(fd, &byte, 1, MSG_NOSIGNAL) < 0 ? errno : 0;
}

TEST(LineLost, WhatRealLinesSayWhenTheirOtherSideGoes) {
  {
    SCOPED_TRACE("a pseudo-terminal whose camera end closed");
    line::Pty pty = line::open_pty();
    ::close(pty.master);
    pty.master = -1;
    const int error = write_error(pty.slave);
    EXPECT_TRUE(line::is_lost(error)) << std::strerror(error);
  }
  {
    SCOPED_TRACE("a socket line whose peer closed");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ::close(ends[1]);
    const int error = send_error(ends[0]);
    EXPECT_TRUE(line::is_lost(error)) << std::strerror(error);
    ::close(ends[0]);
  }
  {
    SCOPED_TRACE("a descriptor closed under the line");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    ::close(ends[1]);
    const int error = write_error(ends[1]);
    EXPECT_TRUE(line::is_lost(error)) << std::strerror(error);
  }
}

}  // namespace
