// The line ptzcam takes: a pseudo-terminal it makes and links to, a serial
// device it holds alone with its settings put back, and a line that goes
// away under it, and the stop signals that end the watch.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/ptzcam_line.hpp"

namespace {

using namespace ptzcam_line;

TEST(PtzcamPty, ALinkThatIsNotItsOwnIsRefusedAndLeftAlone) {
  const std::string link = temp_path("camL");
  Ptzcam first({"--pty", "--link", link});
  wait_ready(first, "camera line ready");
  std::array<char, 256> target{};
  ASSERT_GT(::readlink(link.c_str(), target.data(), target.size() - 1), 0);
  const std::string first_pty = target.data();

  Ptzcam second({"--pty", "--link", link});
  EXPECT_EQ(second.finish(), 1);
  EXPECT_NE(second.err().find("cannot link " + link + ": it is already a link to " + first_pty +
                              ", held by process " + std::to_string(first.pid())),
            std::string::npos)
      << second.err();
  target.fill(0);
  ASSERT_GT(::readlink(link.c_str(), target.data(), target.size() - 1), 0) << "link deleted";
  EXPECT_EQ(target.data(), first_pty);

  first.signal(SIGTERM);
  EXPECT_EQ(first.finish(), 0) << first.err();
  struct stat gone {};
  EXPECT_NE(::lstat(link.c_str(), &gone), 0) << "its own link is removed at exit";

  // What a killed ptzcam leaves, a link to a line that is gone, is taken.
  ASSERT_EQ(::symlink("/dev/pts/nonexistent", link.c_str()), 0);
  Ptzcam after_kill({"--pty", "--link", link});
  wait_ready(after_kill, "camera line ready");
  after_kill.signal(SIGTERM);
  EXPECT_EQ(after_kill.finish(), 0) << after_kill.err();
  EXPECT_NE(::lstat(link.c_str(), &gone), 0);
}

TEST(PtzcamDevice, TakesTheLineAloneNamesItsHolderAndPutsTheSettingsBack) {
  const Line line;
  // The line as another program left it: 9600 baud, canonical, echoing,
  // two stop bits, even parity, waiting for carrier.
  const int other = ::open(line.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(other, &before), 0);
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag |= CSTOPB | PARENB;
  before.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  ::cfsetispeed(&before, B9600);
  ::cfsetospeed(&before, B9600);
  ASSERT_EQ(::tcsetattr(other, TCSANOW, &before), 0);
  ASSERT_EQ(::tcgetattr(other, &before), 0);

  Ptzcam first({"--device", line.path()});
  wait_ready(first, "listening on");
  termios during{};
  ASSERT_EQ(::tcgetattr(other, &during), 0);
  EXPECT_EQ(during.c_lflag & ICANON, 0U) << "raw while ptzcam listens";
  EXPECT_EQ(during.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8)) << "8N1";
  // Without CLOCAL a line with no carrier would block its reads.
  EXPECT_EQ(during.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(::cfgetispeed(&during), static_cast<speed_t>(B2400));

  Ptzcam second({"--device", line.path(), "--json"});
  EXPECT_EQ(second.finish(), 1);
  EXPECT_NE(second.err().find(line.path() + " is in use by process " + std::to_string(first.pid())),
            std::string::npos)
      << second.err();
  EXPECT_EQ(std::count(second.err().begin(), second.err().end(), '\n'), 1) << second.err();
  EXPECT_EQ(second.out(), "");

  // The first still has the line: its frames are its own.
  line.send(STOP);
  const auto seen = first.line();
  ASSERT_TRUE(seen);
  EXPECT_NE(seen->find("cam 2"), std::string::npos) << *seen;
  first.signal(SIGINT);
  EXPECT_EQ(first.finish(), 0) << first.err();

  termios after{};
  ASSERT_EQ(::tcgetattr(other, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetispeed(&after), static_cast<speed_t>(B9600));

  // Put back on an error's way out too: here its output cannot be written.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  Ptzcam failing({"--device", line.path()}, full);
  ::close(full);
  EXPECT_EQ(failing.finish(), 1);
  EXPECT_NE(failing.err().find("write error"), std::string::npos) << failing.err();
  ASSERT_EQ(::tcgetattr(other, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetispeed(&after), static_cast<speed_t>(B9600));
  ::close(other);

  // Given up at exit: the next one takes it.
  Ptzcam next({"--device", line.path()});
  wait_ready(next, "listening on");
  next.signal(SIGTERM);
  EXPECT_EQ(next.finish(), 0) << next.err();
}

TEST(PtzcamDevice, ALineThatGoesAwayIsAnErrorAfterTheSummary) {
  Line line;
  Ptzcam ptzcam({"--device", line.path()});
  wait_ready(ptzcam, "listening on");
  // Noise in several writes, close together: one run.
  for (int i = 0; i < 4; ++i) {
    line.send(Bytes(8, 0x00));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  line.send(PAN_RIGHT);
  const auto noise = ptzcam.line();
  ASSERT_TRUE(noise);
  EXPECT_NE(noise->find("32 bytes outside any frame"), std::string::npos) << *noise;
  const auto pan = ptzcam.line();
  ASSERT_TRUE(pan);
  EXPECT_NE(pan->find("pan right"), std::string::npos) << *pan;
  line.hang_up();
  EXPECT_EQ(ptzcam.finish(), 1);
  EXPECT_NE(ptzcam.out().find("summary: 1 frame "), std::string::npos) << ptzcam.out();
  EXPECT_NE(ptzcam.err().find("ptzcam: " + line.path() + ": the line went away"), std::string::npos)
      << ptzcam.err();
}

// Each stop signal ends the watch with its summary, even one that whoever
// started ptzcam left blocked (a service manager or a shell may): the
// signal is let in while ptzcam waits on the line.
TEST(PtzcamDevice, EachStopSignalEndsTheWatchEvenOneBlockedAtStart) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool blocked_at_start : {false, true}) {
      SCOPED_TRACE(std::string(::strsignal(signal_number)) +
                   (blocked_at_start ? ", blocked at start" : ""));
      Line line;
      sigset_t blocked;
      sigset_t before;
      sigemptyset(&blocked);
      if (blocked_at_start) {
        sigaddset(&blocked, signal_number);
      }
      // The mask of this thread is what the program started from it gets.
      ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
      Ptzcam ptzcam({"--device", line.path()});
      ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
      wait_ready(ptzcam, "listening on");
      line.send(PAN_RIGHT);
      const auto pan = ptzcam.line();
      ASSERT_TRUE(pan);
      ptzcam.signal(signal_number);
      EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
      EXPECT_NE(ptzcam.out().find("summary: 1 frame "), std::string::npos) << ptzcam.out();
    }
  }
}

}  // namespace
