// What ends a call blocked on a full line, and what the host learns: the
// far end going away or the host shutting its socket down fails the call
// with the same reason on a blocking port and on a non-blocking one; a
// blocking socket's send timeout bounds the wait; a non-blocking port waits
// for room however long the camera stalls.
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

using namespace std::chrono_literals;

using Kind = Port::Kind;

// A command call made on another thread, so the test can act on the line
// while the call is blocked on it.
class CallInProgress {
 public:
  CallInProgress(const ModuleApi& api, int preset)
      : thread_([this, &api, preset] {
          const int result = api.preset_move(preset);
          error_ = errno;
          result_ = result;
        }) {}
  ~CallInProgress() {
    if (thread_.joinable()) {
      thread_.detach();  // stuck in the module for good; the test has failed
    }
  }
  CallInProgress(const CallInProgress&) = delete;
  CallInProgress& operator=(const CallInProgress&) = delete;

  [[nodiscard]] bool returned() const { return result_.load() != NOT_RETURNED; }

  // Waits some seconds at most; false if the call has not returned by then.
  [[nodiscard]] bool finish() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!returned() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    if (!returned()) {
      return false;
    }
    thread_.join();
    return true;
  }

  [[nodiscard]] int result() const { return result_.load(); }
  [[nodiscard]] int error() const { return error_.load(); }

 private:
  static constexpr int NOT_RETURNED = -2;
  std::atomic<int> result_{NOT_RETURNED};
  std::atomic<int> error_{0};
  std::thread thread_;
};

// Until the module is stuck on the line: waiting in poll for a non-blocking
// port, inside its write for a blocking one.
void wait_until_blocked(bool nonblocking) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline &&
         (nonblocking ? !watched_poll_waiting() : watched_writes_started() == 0)) {
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(20ms);  // well inside the write, or the poll
}

// A line that dies while the module waits on it, and the reason a blocking
// port gives, which the non-blocking one must give too.
struct DeadLine {
  std::string name;
  Kind kind;
  void (*dies)(Port&);
  int error;
  bool ends_nonblocking_wait;
  int nonblocking_error = 0;  // where the kernel itself answers otherwise
};

std::ostream& operator<<(std::ostream& out, const DeadLine& line) { return out << line.name; }

void close_camera_end(Port& port) { port.close_camera_end(); }
void reset_camera_end(Port& port) { port.reset_camera_end(); }
void shut_down(Port& port) { ASSERT_EQ(shutdown(port.fd(), SHUT_RDWR), 0); }
void shut_down_for_writing(Port& port) { ASSERT_EQ(shutdown(port.fd(), SHUT_WR), 0); }

const DeadLine DEAD_LINES[] = {
    {"tcp_peer_resets", Kind::tcp, reset_camera_end, ECONNRESET, true},
    {"tcp_peer_closes", Kind::tcp, close_camera_end, ECONNRESET, true},
    {"pipe_reader_closes", Kind::pipe, close_camera_end, EPIPE, true},
    {"pty_master_closes", Kind::pseudo_terminal, close_camera_end, EIO, true},
    // A local socket whose peer closes with bytes unread: the kernel fails
    // a send blocked at that moment with ECONNRESET, and every send after
    // it, the one after a non-blocking port's wait included, with EPIPE.
    {"socket_peer_closes", Kind::socket, close_camera_end, ECONNRESET, true, EPIPE},
    {"socket_shut_down", Kind::socket, shut_down, EPIPE, true},
    {"tcp_shut_down", Kind::tcp, shut_down, EPIPE, true},
    {"tcp_shut_down_for_writing", Kind::tcp, shut_down_for_writing, EPIPE, true},
    // A local socket shut down for writing alone wakes no poll: the kernel
    // reports neither room nor a hang-up. Only a blocking port hears of it.
    {"socket_shut_down_for_writing", Kind::socket, shut_down_for_writing, EPIPE, false},
};

std::vector<std::tuple<DeadLine, bool>> dead_lines_each_way() {
  std::vector<std::tuple<DeadLine, bool>> cases;
  for (const DeadLine& line : DEAD_LINES) {
    cases.emplace_back(line, false);
    if (line.ends_nonblocking_wait) {
      cases.emplace_back(line, true);
    }
  }
  return cases;
}

class LineDies : public ::testing::TestWithParam<std::tuple<DeadLine, bool>> {
 protected:
  SyscallFaultScope faults;
  LoadedModule module;
  Port port{std::get<0>(GetParam()).kind};
  // A pipe without a reader raises SIGPIPE; the host ignores it.
  SignalDisposition sigpipe{SIG_IGN};
};

TEST_P(LineDies, GivesTheBlockingPortsReason) {
  const auto& [line, nonblocking] = GetParam();
  port.shrink_buffer();
  if (nonblocking) {
    port.make_nonblocking();
  }
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  ASSERT_GT(port.fill_buffer(), 0U);
  watch_writes(port.fd());
  CapturedStderr stderr_text;
  CallInProgress call(module.api(), 5);
  wait_until_blocked(nonblocking);
  ASSERT_FALSE(call.returned()) << "the line was not full";
  line.dies(port);
  ASSERT_TRUE(call.finish()) << "the call went on waiting";

  const int error =
      nonblocking && line.nonblocking_error != 0 ? line.nonblocking_error : line.error;
  EXPECT_EQ(call.result(), -1);
  EXPECT_EQ(call.error(), error) << std::strerror(call.error());
  EXPECT_EQ(stderr_text.text(), std::string("write: ") + std::strerror(error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, LineDies, ::testing::ValuesIn(dead_lines_each_way()),
                         [](const auto& test_info) {
                           return std::get<0>(test_info.param).name +
                                  (std::get<1>(test_info.param) ? "_nonblocking" : "_blocking");
                         });

// A camera that stalls: it reads nothing until the test lets it, or, so
// that a module that ignores the host's timeout fails the test instead of
// hanging it, until some seconds have passed.
class StalledCamera {
 public:
  explicit StalledCamera(Port& port)
      : thread_([this, &port] {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, 5s, [this] { return draining_; });
          lock.unlock();
          while (!stopped_.load()) {
            const Bytes bytes = port.take_bytes();
            const std::lock_guard received_lock(mutex_);
            received_.insert(received_.end(), bytes.begin(), bytes.end());
            std::this_thread::sleep_for(100us);
          }
        }) {}
  ~StalledCamera() {
    drain();
    stopped_ = true;
    thread_.join();
  }
  StalledCamera(const StalledCamera&) = delete;
  StalledCamera& operator=(const StalledCamera&) = delete;

  void drain() {
    const std::lock_guard lock(mutex_);
    draining_ = true;
    wake_.notify_one();
  }

  // What has arrived once `count` bytes have, or some seconds have passed,
  // and a little more time for any byte still on its way.
  [[nodiscard]] Bytes received_at_least(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received_size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    const std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::size_t received_size() {
    const std::lock_guard lock(mutex_);
    return received_.size();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool draining_ = false;
  std::atomic<bool> stopped_{false};
  Bytes received_;
  std::thread thread_;
};

void set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit), 0);
}

class SendTimeout : public ::testing::TestWithParam<Kind> {
 protected:
  SyscallFaultScope faults;
  LoadedModule module;
  Port port{GetParam()};
};

// The host bounded the wait with SO_SNDTIMEO: the frame fails once it runs
// out, with EAGAIN, and nothing of it reaches the camera. The line works
// again once the camera reads.
TEST_P(SendTimeout, BoundsTheWaitOfABlockingSocket) {
  port.shrink_buffer();
  set_send_timeout(port.fd(), 200ms);
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  const std::size_t filler = port.fill_buffer();
  ASSERT_GT(filler, 0U);
  watch_writes(port.fd());
  CapturedStderr stderr_text;
  int result = 0;
  int error = 0;
  int next_result = 0;
  Bytes received;
  Bytes received_next;
  {
    StalledCamera camera(port);
    result = module->preset_move(5);
    error = errno;
    camera.drain();
    received = camera.received_at_least(filler);
    next_result = module->preset_move(6);
    received_next = camera.received_at_least(filler + FRAME_SIZE);
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EAGAIN) << std::strerror(error);
  EXPECT_EQ(stderr_text.text(), std::string("write: ") + std::strerror(EAGAIN) + "\n");
  EXPECT_EQ(watched_polls(), 0U);
  EXPECT_EQ(received.size(), filler) << "a byte of the frame went out";
  EXPECT_EQ(next_result, 6);
  ASSERT_EQ(received_next.size(), filler + FRAME_SIZE);
  EXPECT_EQ(
      hex(Bytes(received_next.begin() + static_cast<std::ptrdiff_t>(filler), received_next.end())),
      hex(frame_bytes(1, {0x00, 0x07, 0x00, 0x06})));
}

// A non-blocking socket's send timeout does not bound poll: the call waits
// for the camera, past the timeout, and its frames go out whole.
TEST_P(SendTimeout, NonBlockingSocketStillWaitsForTheCamera) {
  port.shrink_buffer();
  port.make_nonblocking();
  set_send_timeout(port.fd(), 20ms);
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  const std::size_t filler = port.fill_buffer();
  ASSERT_GT(filler, 0U);
  watch_writes(port.fd());
  CapturedStderr stderr_text;
  Bytes received;
  {
    StalledCamera camera(port);
    std::atomic<int> result{-2};
    std::thread host(
        [&] { result = module->set_control(PTZ_ZOOM_TELE | PTZ_FOCUS_NEAR | PTZ_IRIS_OPEN); });
    wait_until_blocked(true);
    std::this_thread::sleep_for(200ms);  // ten times the timeout
    EXPECT_EQ(result.load(), -2) << "the call did not wait for the camera";
    camera.drain();
    host.join();
    EXPECT_EQ(result.load(), 0);
    received = camera.received_at_least(filler + 3 * FRAME_SIZE);
  }
  EXPECT_EQ(stderr_text.text(), "");
  EXPECT_GE(watched_polls(), 1U);
  ASSERT_EQ(received.size(), filler + 3 * FRAME_SIZE);
  EXPECT_EQ(
      hex(Bytes(received.begin() + static_cast<std::ptrdiff_t>(filler), received.end())),
      hex(frames_bytes(
          1, {{0x00, 0x20, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x00}, {0x02, 0x00, 0x00, 0x00}})));
}

INSTANTIATE_TEST_SUITE_P(Sockets, SendTimeout, ::testing::Values(Kind::tcp, Kind::socket),
                         [](const auto& test_info) { return kind_name(test_info.param); });

}  // namespace
}  // namespace vazedada::testing
