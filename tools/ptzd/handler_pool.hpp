// A few threads that run the handlers, so a handler that waits on the line
// holds one of them and never the server's event loop. Each connection has
// at most one request here at a time, so the queue is bounded by the
// connection limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ptzd {

class HandlerPool {
 public:
  struct Job {
    std::function<void()> run;
    std::function<void()> drop;  // instead of run, when the pool stops first
  };

  explicit HandlerPool(std::size_t threads);
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  void submit(Job job);
  // Lets the running jobs end, drops the queued ones, joins the threads.
  void stop();
  // How long the oldest queued job has waited (zero when none waits).
  [[nodiscard]] std::chrono::steady_clock::duration oldest_wait() const;

 private:
  void work();

  mutable std::mutex lock_;
  std::condition_variable queued_;
  struct Queued {
    Job job;
    std::chrono::steady_clock::time_point since;
  };
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ptzd
