// A child's log read as it comes: a thread drains the descriptor (so a
// chatty service never blocks on a full pipe) while the test or benchmark
// waits for the line it expects. A service logs a line a request, and a
// flood of requests must not grow the reader without end: the start
// (where the port is said) and the latest lines are kept.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace support {

class LiveLog {
 public:
  static constexpr std::size_t KEPT = 1 << 20;
  static constexpr std::size_t HEAD = 64 << 10;

  // Takes `fd` (a pipe's reading end) and reads it to its end.
  explicit LiveLog(int fd) : reader_([this, fd] { drain(fd); }) {}
  LiveLog(const LiveLog&) = delete;
  LiveLog& operator=(const LiveLog&) = delete;
  // Waits for the writer to close its end (the child to end).
  ~LiveLog() { reader_.join(); }

  // The first line holding `text`, "" when none came within `wait` or the
  // log ended without it.
  std::string wait_for(const std::string& text, std::chrono::milliseconds wait) {
    std::unique_lock hold(lock_);
    std::string line;
    changed_.wait_for(hold, wait, [&] {
      const auto at = text_.find(text);
      if (at == std::string::npos) {
        return closed_;
      }
      const auto start = text_.rfind('\n', at);
      const auto end = text_.find('\n', at);
      const auto first = start == std::string::npos ? 0 : start + 1;
      line = text_.substr(first, end == std::string::npos ? std::string::npos : end - first);
      return true;
    });
    return line;
  }
  // Everything so far.
  [[nodiscard]] std::string text() {
    const std::lock_guard hold(lock_);
    return text_;
  }

 private:
  void drain(int fd) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      const std::lock_guard hold(lock_);
      text_.append(buffer, static_cast<std::size_t>(got));
      if (text_.size() > 2 * KEPT) {
        text_.erase(HEAD, text_.size() - KEPT);
      }
      changed_.notify_all();
    }
    if (fd >= 0) {
      ::close(fd);
    }
    const std::lock_guard hold(lock_);
    closed_ = true;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::string text_;
  bool closed_ = false;
  std::thread reader_;  // last: started once the rest is there
};

}  // namespace support
