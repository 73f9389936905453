// The line library's pseudo-terminals: raw at 2400 baud 8N1 from the start
// whichever way the slave is taken, and a slave left to the host shows the
// master no hang-up before the host has come and gone.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line/pty.hpp"

namespace {

// What the master's poll says right now.
short master_events(const line::Pty& pty) {
  pollfd ready{pty.master, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0 ? ready.revents : short{0};
}

TEST(LinePty, RawAt2400FromTheStartWithTheSlaveHeldOrLeft) {
  for (const auto kind : {line::PtySlave::held, line::PtySlave::left}) {
    SCOPED_TRACE(kind == line::PtySlave::held ? "held" : "left");
    const line::Pty pty = line::open_pty(kind);
    ASSERT_GE(pty.master, 0);
    EXPECT_EQ(pty.slave >= 0, kind == line::PtySlave::held);
    EXPECT_EQ(::fcntl(pty.master, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    termios settings{};
    ASSERT_EQ(::tcgetattr(pty.master, &settings), 0);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(settings.c_oflag & OPOST, 0U);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | IXOFF | IXANY), 0U);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});
    EXPECT_EQ(::cfgetospeed(&settings), speed_t{B2400});
    EXPECT_EQ(::cfgetispeed(&settings), speed_t{B2400});
    EXPECT_EQ(settings.c_cc[VMIN], 1);
    EXPECT_EQ(master_events(pty) & POLLHUP, 0) << "a hang-up before any host came";
  }
}

TEST(LinePty, ALeftSlaveHangsUpOnceTheHostHasGone) {
  const line::Pty pty = line::open_pty(line::PtySlave::left);
  const int host = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(host, 0);
  EXPECT_EQ(master_events(pty) & POLLHUP, 0) << "the host is still there";
  ::close(host);
  EXPECT_NE(master_events(pty) & POLLHUP, 0);
}

}  // namespace
