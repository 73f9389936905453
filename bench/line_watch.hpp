// The cameras' end of a pseudo-terminal line, read all the time on its own
// thread: every frame by address, with the time its first byte was read.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ptzd_bench {

using Clock = std::chrono::steady_clock;

class LineWatch {
 public:
  explicit LineWatch(int master);
  ~LineWatch();
  LineWatch(const LineWatch&) = delete;
  LineWatch& operator=(const LineWatch&) = delete;

  // Frames seen so far for a camera; the time of the first byte of its
  // frame number `index` (from 0), waiting up to `wait` for it to come.
  std::size_t frames(int address);
  std::optional<Clock::time_point> frame_time(int address, std::size_t index,
                                              std::chrono::milliseconds wait);

  struct Tally {
    std::size_t frames = 0;
    std::size_t damaged = 0;
    std::size_t stops = 0;
    std::map<int, bool> last_is_stop;  // by address, pan/tilt/zoom frames only
    std::uint64_t bytes = 0;
  };
  Tally tally();
  // Waits until no byte came for `quiet` (at most `wait` in all): whatever
  // the service had written is counted by then.
  void settle(std::chrono::milliseconds quiet, std::chrono::milliseconds wait);

 private:
  void read_line();
  Clock::time_point time_of(std::uint64_t offset) const;

  struct Read {
    std::uint64_t offset;
    Clock::time_point time;
  };

  int master_;
  std::atomic<bool> running_{true};
  std::mutex lock_;
  // One a camera: a read wakes only the clients waiting for its cameras,
  // not every client (fifty waiters woken a read would slow the clients of
  // the faster service most).
  std::array<std::condition_variable, 256> framed_;
  std::condition_variable read_;
  std::vector<int> framed_now_;  // cameras with a frame in the current read
  std::deque<Read> reads_;       // the latest reads, to date a frame's first byte
  Clock::time_point last_read_;
  std::array<std::vector<Clock::time_point>, 256> frame_times_;
  Tally tally_;
  std::thread thread_;
};

}  // namespace ptzd_bench
