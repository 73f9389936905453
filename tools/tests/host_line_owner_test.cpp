// The host kit's line on real descriptors: it has one owner, and a serial
// line is set up from the module's record and put back as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "line/pty.hpp"
#include "tests/host_kit.hpp"
#include "tests/host_line_capture.hpp"

namespace {

using namespace host_test;

TEST(HostKit, TheLineHasOneOwner) {
  const auto image = module_image();
  // A pipe: the lock alone.
  host_test::PipeLine pipe;
  auto first = adopt(pipe.write_fd, image);
  ASSERT_TRUE(first);
  const int other = ::dup(pipe.write_fd);
  // A dup shares the lock; a second opening of the same pipe does not.
  const int reopened =
      ::open(("/proc/self/fd/" + std::to_string(pipe.write_fd)).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(reopened, 0);
  auto second = Line::adopt(reopened, "the pipe again", image);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("the pipe again is in use"), std::string::npos)
      << second.error().message;
  // Given up, a borrowed line keeps its descriptor and loses its lock.
  first.reset();
  EXPECT_GE(::fcntl(pipe.write_fd, F_GETFD), 0) << "the borrowed descriptor was closed";
  auto after_first = Line::adopt(reopened, "the pipe again", image);
  EXPECT_TRUE(after_first) << after_first.error().message;
  after_first.value().reset();
  ::close(reopened);
  ::close(other);

  // A serial line by its path: the holder is named.
  line::Pty pty = line::open_pty();
  auto owner = Line::open(pty.path, image);
  ASSERT_TRUE(owner) << owner.error().message;
  auto intruder = Line::open(pty.path, image);
  ASSERT_FALSE(intruder);
  // The program's name is the emulator's under a cross build.
  EXPECT_EQ(intruder.error().message.rfind(
                pty.path + " is in use by process " + std::to_string(::getpid()) + " (", 0),
            0U)
      << intruder.error().message;
  owner.value().reset();
  auto next = Line::open(pty.path, image);
  EXPECT_TRUE(next) << next.error().message;

  // Two pseudo-terminals' masters, as a simulated camera bus adopts them:
  // each is a line of its own, whatever else holds a master.
  line::Pty other_pty = line::open_pty();
  auto first_master = Line::adopt(pty.master, "first master", image);
  ASSERT_TRUE(first_master) << first_master.error().message;
  auto second_master = Line::adopt(other_pty.master, "second master", image);
  EXPECT_TRUE(second_master) << second_master.error().message;
}

TEST(HostKit, TheLineIsSetUpFromTheRecordAndPutBack) {
  const auto image = module_image();
  line::Pty pty = line::open_pty();
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  // A new pseudo-terminal is raw already: bytes cross it unchanged.
  EXPECT_EQ(before.c_lflag & (ICANON | ECHO | ISIG), 0U);
  EXPECT_EQ(before.c_oflag & OPOST, 0U);
  EXPECT_EQ(before.c_iflag & (ICRNL | IXON), 0U);
  // Before: a cooked terminal at 9600 baud, with hardware and software flow
  // control and reads that return at once.
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag |= CRTSCTS;
  before.c_iflag |= IXOFF | IXANY;
  before.c_cc[VMIN] = 0;
  ASSERT_EQ(::cfsetospeed(&before, B9600), 0);
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &before), 0);
  {
    auto line = Line::open(pty.path, image);
    ASSERT_TRUE(line) << line.error().message;
    termios now{};
    ASSERT_EQ(::tcgetattr(pty.slave, &now), 0);
    EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(line.value()->config().termios_speed));
    EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B2400));
    EXPECT_EQ(now.c_cflag & (CSIZE | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(now.c_iflag & (IXON | IXOFF | IXANY), 0U);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0U);
    EXPECT_EQ(now.c_cc[VMIN], 1);
    // Opened without blocking on a missing carrier, but the module's
    // writes must block, not fail with EAGAIN.
    EXPECT_EQ(::fcntl(line.value()->fd(), F_GETFL) & O_NONBLOCK, 0);
    int exclusive = 0;
    // qemu-arm passes no TIOCGEXCL on: there the check is left out.
    if (::ioctl(pty.slave, TIOCGEXCL, &exclusive) == 0) {
      EXPECT_EQ(exclusive, 1) << "no other opening while the line is ours";
    }
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B9600));
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(after.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
  int exclusive = 1;
  if (::ioctl(pty.slave, TIOCGEXCL, &exclusive) == 0) {
    EXPECT_EQ(exclusive, 0) << "the line is left exclusive";
  }
}

}  // namespace
