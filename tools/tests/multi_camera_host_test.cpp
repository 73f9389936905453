// The integrators' example as they would run it: 16 cameras, 16 threads,
// a module copy each, on one pipe and on one pseudo-terminal. The camera
// end decodes every byte: only whole frames, each to a camera that was
// commanded, and every call reported a success.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pelco/monitor.hpp"
#include "tests/support/camera_pty.hpp"
#include "tests/support/child.hpp"

namespace {

constexpr int FIRST = 1;
constexpr int LAST = 16;

std::string cameras() { return std::to_string(FIRST) + "-" + std::to_string(LAST); }

struct HostRun {
  int status = -1;
  std::string report;
  std::vector<std::uint8_t> line;
  // A terminal line's settings after the host, and whether it was made
  // exclusive (unknown where the system cannot tell: qemu-arm).
  termios settings{};
  std::optional<int> exclusive;
};

// Reads the camera end while the host runs; for a pseudo-terminal, until
// the host has gone and the line is drained.
void read_line(int fd, support::Child& host, bool terminal, HostRun& run) {
  std::array<std::uint8_t, 4096> buffer{};
  bool host_gone = false;
  for (;;) {
    pollfd wanted{fd, POLLIN, 0};
    // A pseudo-terminal passes bytes on a moment after they were written:
    // once the host has gone, the line is drained when it stays quiet.
    const int ready = ::poll(&wanted, 1, host_gone ? 500 : 100);
    if (ready > 0 && (wanted.revents & POLLIN) != 0) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        run.line.insert(run.line.end(), buffer.begin(), buffer.begin() + got);
        continue;
      }
      if (!terminal) {
        return;  // the pipe's writer closed it
      }
    } else if (ready > 0 && !terminal) {
      return;  // a hang-up with nothing left to read
    }
    if (host_gone) {
      return;
    }
    if (terminal) {
      if (const auto status = host.exited()) {
        run.status = *status;
        host_gone = true;
      }
    }
  }
}

HostRun run_on_fifo() {
  const std::string fifo = ::testing::TempDir() + "multi_camera_line_" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  support::Child host({MULTI_CAMERA_HOST_PATH, MODULE_PATH, fifo, cameras()},
                      support::errors_shown());
  HostRun run;
  const int camera = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(camera, 0);
  read_line(camera, host, false, run);
  ::close(camera);
  run.status = host.finish();
  run.report = host.out();
  ::unlink(fifo.c_str());
  return run;
}

HostRun run_on_pty() {
  // The slave held open here too, so the camera end never sees the line
  // hang up between the host's opening and closing it.
  const support::CameraPty camera(support::CameraPty::Slave::held);
  // The line as another program left it: seven bits at 9600 baud.
  termios before{};
  EXPECT_EQ(::tcgetattr(camera.slave(), &before), 0);
  before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7;
  ::cfsetospeed(&before, B9600);
  ::cfsetispeed(&before, B9600);
  EXPECT_EQ(::tcsetattr(camera.slave(), TCSANOW, &before), 0);
  support::Child host({MULTI_CAMERA_HOST_PATH, MODULE_PATH, camera.path(), cameras()},
                      support::errors_shown());
  HostRun run;
  read_line(camera.master(), host, true, run);
  run.status = host.finish();
  run.report = host.out();
  EXPECT_EQ(::tcgetattr(camera.slave(), &run.settings), 0);
  // The host leaves it set: the flag lasts while the test holds the line.
  if (int exclusive = 0; ::ioctl(camera.slave(), TIOCGEXCL, &exclusive) == 0) {
    run.exclusive = exclusive;
  }
  return run;
}

TEST(MultiCameraHost, SixteenCamerasOnOneLineGiveWholeFramesOnly) {
  for (const bool terminal : {false, true}) {
    const HostRun run = terminal ? run_on_pty() : run_on_fifo();
    const char* const line = terminal ? "pseudo-terminal" : "pipe";
    EXPECT_EQ(run.status, 0) << line << ": " << run.report;
    EXPECT_NE(run.report.find("16 cameras, "), std::string::npos) << run.report;
    EXPECT_NE(run.report.find(" calls, 0 failed\n"), std::string::npos) << run.report;
    if (terminal) {
      EXPECT_EQ(run.settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
      EXPECT_EQ(::cfgetospeed(&run.settings), static_cast<speed_t>(B2400));
      EXPECT_NE(run.exclusive, std::optional<int>(0)) << "the line was not made exclusive";
    }
    pelco::Monitor monitor([](const pelco::MonitorEvent&) {});
    monitor.feed(run.line, 0.0);
    monitor.finish(0.0);
    const pelco::LineCounts& counts = monitor.counts();
    EXPECT_EQ(counts.damaged_frames, 0U) << line;
    EXPECT_EQ(counts.cut_frames, 0U) << line;
    EXPECT_EQ(counts.noise_bytes, 0U) << line;
    EXPECT_EQ(counts.interleaved_frames, 0U) << line;
    // Every camera was moved and stopped the same number of times, and
    // nothing went to a camera nobody commanded.
    const std::uint64_t each = counts.frames[FIRST];
    EXPECT_GT(each, 0U) << line;
    for (std::size_t address = 0; address < counts.frames.size(); ++address) {
      const bool commanded = address >= FIRST && address <= LAST;
      EXPECT_EQ(counts.frames[address], commanded ? each : 0U) << line << ", cam " << address;
    }
    // The last frame to each camera stops it.
    for (int address = FIRST; address <= LAST; ++address) {
      const auto& cameras = monitor.bus().cameras();
      const auto found = cameras.find(address);
      ASSERT_NE(found, cameras.end()) << address;
      EXPECT_EQ(found->second.state().motion, pelco::Motion{}) << line << ", cam " << address;
    }
  }
}

TEST(MultiCameraHost, RefusesALineAnotherProgramHasLocked) {
  const support::CameraPty camera(support::CameraPty::Slave::held);
  ASSERT_EQ(::flock(camera.slave(), LOCK_EX | LOCK_NB), 0);
  support::Child host({MULTI_CAMERA_HOST_PATH, MODULE_PATH, camera.path(), cameras()});
  EXPECT_EQ(host.finish(), 1);
  EXPECT_NE(host.err().find("in use by another program"), std::string::npos) << host.err();
  std::vector<std::uint8_t> sent;
  EXPECT_FALSE(camera.read_some(sent, 100)) << sent.size() << " bytes sent";
}

// Whether process `pid` has `path` open.
bool holds(pid_t pid, const std::string& path) {
  std::error_code gone;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path) {
      return true;
    }
  }
  return false;
}

// Whether the programs run under the cross build's emulator itself (an ELF
// program: qemu-arm here), not natively or on the board, whose stand-in at
// the emulator's path is a script that runs them directly.
bool under_user_mode_emulation() {
  const std::string_view words(TOOLS_EMULATOR);
  if (words.empty()) {
    return false;
  }
  const std::string emulator(words.substr(0, words.find('|')));
  std::array<char, 4> magic{};
  const int fd = ::open(emulator.c_str(), O_RDONLY | O_CLOEXEC);
  const bool elf = fd >= 0 && ::read(fd, magic.data(), magic.size()) == 4 &&
                   std::string_view(magic.data(), magic.size()) ==
                       "\x7f"
                       "ELF";
  if (fd >= 0) {
    ::close(fd);
  }
  return elf;
}

// The camera end goes away while the calls wait on a full line: they fail,
// are reported, and so does the run, rather than a silent death by SIGPIPE.
TEST(MultiCameraHost, ALineWhoseReaderGoesAwayFailsTheCallsAndTheRun) {
  if (under_user_mode_emulation()) {
    // Under qemu-arm on this machine's kernel the host now and then never
    // returns from its calls once the reader has gone (about one run in
    // ten of this program); natively and on the booted ARM board it always
    // does, and the board runs this case for the ARM builds.
    GTEST_SKIP() << "a reader going away under user-mode emulation: run natively and on the board";
  }
  const std::string fifo = ::testing::TempDir() + "multi_camera_gone_" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(filler, 0);
  const std::array<std::uint8_t, 4096> block{};
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  while (::write(filler, block.data(), 1) > 0) {
  }
  support::Child host({MULTI_CAMERA_HOST_PATH, MODULE_PATH, fifo, cameras()});
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(support::TIMEOUT_MS);
  bool opened = false;
  while (!(opened = holds(host.pid(), std::filesystem::canonical(fifo))) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(filler);
  ::close(reader);
  // An opening after the reader left would wait for a reader for ever.
  ASSERT_TRUE(opened) << "multi_camera_host did not open the line in time";
  EXPECT_EQ(host.finish(), 1) << host.err();
  EXPECT_NE(host.err().find("failed: Broken pipe"), std::string::npos) << host.err();
  EXPECT_EQ(host.out().find(" 0 failed"), std::string::npos) << host.out();
  ::unlink(fifo.c_str());
}

TEST(MultiCameraHost, RefusesABadRangeBeforeLoadingAnything) {
  for (const std::string range : {"0-4", "1-101", "5-3", "1-", "x", "1-4x"}) {
    const support::Ran result = support::run(
        {MULTI_CAMERA_HOST_PATH, MODULE_PATH, "/dev/null", range}, support::errors_shown());
    EXPECT_EQ(result.status, 2) << range;
  }
}

}  // namespace
