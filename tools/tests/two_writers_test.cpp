// Two masters on one line, made the way a host makes them: two private
// copies of the built module, one per camera, bound to one pipe and driven
// from two threads with no lock between them. ptzcam names what it sees;
// the same calls made under one lock leave nothing to name.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelco/monitor.hpp"
#include "tests/support/child.hpp"
#include "vazedada.h"

namespace {

// The line both copies write to while they are driven.
std::atomic<int> line_fd{-1};

}  // namespace

// The modules' write(2), interposed: after each byte on the line the
// writer gives way, so two writers with nothing between them mix their
// frames however the machine schedules them (on a loaded 2-core machine
// they could take turns whole frames at a time, run after run).
extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  const auto written = static_cast<ssize_t>(::syscall(SYS_write, fd, data, size));
  if (fd == line_fd.load(std::memory_order_relaxed)) {
    std::this_thread::yield();
  }
  return written;
}

namespace {

// A copy of the module of its own: its bytes in a memfd, loaded from
// /proc/self/fd/N. The memfd stays open while the copy is loaded: the
// loader knows a loaded copy by its path, and a reused number would hand
// back the previous copy.
class PrivateModule {
 public:
  PrivateModule() {
    copy_ = static_cast<int>(::syscall(SYS_memfd_create, "vazedada", 1U /* MFD_CLOEXEC */));
    const int in = ::open(MODULE_PATH, O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1U << 16U);
    for (ssize_t got = 0; (got = ::read(in, buffer.data(), buffer.size())) > 0;) {
      EXPECT_EQ(::write(copy_, buffer.data(), static_cast<std::size_t>(got)), got);
    }
    ::close(in);
    const std::string path = "/proc/self/fd/" + std::to_string(copy_);
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << ::dlerror();
    look_up("ptz_set_address", set_address);
    look_up("ptz_set_speed", set_speed);
    look_up("ptz_set_move", set_move);
    look_up("ptz_set_control", set_control);
  }
  PrivateModule(const PrivateModule&) = delete;
  PrivateModule& operator=(const PrivateModule&) = delete;
  ~PrivateModule() {
    if (handle_ != nullptr) {
      ::dlclose(handle_);
    }
    ::close(copy_);
  }

  int (*set_address)(int, int) = nullptr;
  int (*set_speed)(int) = nullptr;
  int (*set_move)(int) = nullptr;
  int (*set_control)(int) = nullptr;

 private:
  template <typename Function>
  void look_up(const char* name, Function& function) {
    void* const symbol = handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
    ASSERT_NE(symbol, nullptr) << name;
    std::memcpy(&function, &symbol, sizeof function);
  }

  int copy_ = -1;
  void* handle_ = nullptr;
};

constexpr int ROUNDS = 300;

// Cameras 1 and 2 each pan, zoom and stop ROUNDS times from their own
// thread, under one lock or none; returns what crossed the pipe.
std::vector<std::uint8_t> drive_two_cameras(bool one_lock) {
  std::array<int, 2> pipe{};
  EXPECT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
  std::vector<std::uint8_t> line;
  line_fd = pipe[1];
  std::thread reader([&] {
    std::array<std::uint8_t, 4096> buffer{};
    for (ssize_t got = 0; (got = ::read(pipe[0], buffer.data(), buffer.size())) > 0;) {
      line.insert(line.end(), buffer.begin(), buffer.begin() + got);
    }
  });
  {
    PrivateModule cameras[2];
    std::mutex lock;
    std::vector<std::thread> writers;
    for (int address = 1; address <= 2; ++address) {
      writers.emplace_back([&, address] {
        PrivateModule& camera = cameras[address - 1];
        const auto call = [&](auto function, int argument) {
          std::unique_lock held(lock, std::defer_lock);
          if (one_lock) {
            held.lock();
          }
          EXPECT_GE(function(argument), 0);
        };
        EXPECT_EQ(camera.set_address(pipe[1], address), 0);
        camera.set_speed(50);
        for (int round = 0; round < ROUNDS; ++round) {
          call(camera.set_move, round % 2 == 0 ? PTZ_MOVE_LEFT : PTZ_MOVE_UP);
          call(camera.set_control, PTZ_ZOOM_TELE);
          call(camera.set_move, PTZ_STOP);
        }
      });
    }
    for (auto& writer : writers) {
      writer.join();
    }
  }
  line_fd = -1;
  ::close(pipe[1]);
  reader.join();
  ::close(pipe[0]);
  return line;
}

struct Seen {
  pelco::LineCounts counts;
  std::set<std::pair<int, int>> pairs;
};

Seen monitor(const std::vector<std::uint8_t>& line) {
  pelco::Monitor monitor([](const pelco::MonitorEvent&) {});
  monitor.feed(line, 0.0);
  monitor.finish(0.0);
  return {monitor.counts(), monitor.interleavings().addresses()};
}

std::string save(const std::vector<std::uint8_t>& line, const std::string& name) {
  const std::string path = ::testing::TempDir() + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
  return path;
}

TEST(TwoWriters, ModuleCopiesWithNoLockBetweenThemAreNamed) {
  // Threads may happen to take turns whole frames at a time, more so on a
  // loaded machine, where each runs longer between switches: runs until
  // the bytes did mix (the first one, mostly), at most 40.
  std::vector<std::uint8_t> line;
  Seen seen;
  for (int run = 0; run < 40 && seen.counts.interleaved_frames == 0; ++run) {
    line = drive_two_cameras(false);
    seen = monitor(line);
  }
  ASSERT_GT(seen.counts.interleaved_frames, 0U)
      << seen.counts.damaged_frames << " damaged, " << seen.counts.cut_frames << " cut";
  EXPECT_EQ(seen.pairs, (std::set<std::pair<int, int>>{{1, 2}}));

  const std::string capture = save(line, "two_writers.bin");
  const support::Ran text =
      support::run({PTZCAM_PATH, "--input", capture}, support::errors_shown());
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("  two writers on this line? frames to cam "), std::string::npos);
  EXPECT_NE(text.out.find(", " + std::to_string(seen.counts.interleaved_frames) +
                          " interleaved\ntwo writers on this line? "),
            std::string::npos);
  EXPECT_NE(text.out.find(" interleaved, cam 1 with cam 2\n"), std::string::npos);
  // The JSON has the count in its summary and nothing but JSON lines.
  const support::Ran json =
      support::run({PTZCAM_PATH, "--input", capture, "--json"}, support::errors_shown());
  EXPECT_EQ(json.status, 0);
  std::istringstream lines(json.out);
  nlohmann::json summary;
  for (std::string event; std::getline(lines, event);) {
    summary = nlohmann::json::parse(event);
  }
  EXPECT_EQ(summary.at("event"), "summary");
  EXPECT_EQ(summary.at("interleaved_frames").get<std::uint64_t>(), seen.counts.interleaved_frames);
  // --address shows the pairs that involve that camera only; the summary
  // still counts the whole line.
  const support::Ran other =
      support::run({PTZCAM_PATH, "--input", capture, "--address", "3"}, support::errors_shown());
  EXPECT_EQ(other.out.find("  two writers on this line? frames to cam "), std::string::npos);
  EXPECT_NE(other.out.find(" interleaved, cam 1 with cam 2\n"), std::string::npos);
  const support::Ran one =
      support::run({PTZCAM_PATH, "--input", capture, "--address", "2"}, support::errors_shown());
  EXPECT_NE(one.out.find("  two writers on this line? frames to cam "), std::string::npos);
  ::unlink(capture.c_str());
}

TEST(TwoWriters, TheSameCallsUnderOneLockLeaveWholeFramesOnly) {
  const std::vector<std::uint8_t> line = drive_two_cameras(true);
  const Seen seen = monitor(line);
  EXPECT_EQ(seen.counts.interleaved_frames, 0U);
  EXPECT_EQ(seen.counts.damaged_frames + seen.counts.cut_frames + seen.counts.noise_bytes, 0U);
  EXPECT_EQ(seen.counts.frames[1], 3U * ROUNDS);
  EXPECT_EQ(seen.counts.frames[2], 3U * ROUNDS);
}

}  // namespace
