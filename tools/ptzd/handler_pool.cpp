/*
 * Runs queued jobs on a fixed set of threads, first in, first out. Each submitted job ends in
 * exactly one of its two callbacks: run on a worker, or drop on the thread that calls submit or
 * stop.
 */
#include "ptzd/handler_pool.hpp"

namespace ptzd {

HandlerPool::HandlerPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { work(); });
  }
}

HandlerPool::~HandlerPool() { stop(); }

void HandlerPool::submit(Job job) {
  {
    const std::lock_guard hold(lock_);
    if (!stopping_) {
      queue_.push_back({std::move(job), std::chrono::steady_clock::now()});
      queued_.notify_one();
      return;
    }
  }
  job.drop();
}

void HandlerPool::stop() {
  std::deque<Queued> dropped;
  {
    const std::lock_guard hold(lock_);
    stopping_ = true;
    dropped.swap(queue_);
    queued_.notify_all();
  }
  // Callbacks run outside the lock, so they may take their own locks or call back into the pool.
  for (auto& queued : dropped) {
    queued.job.drop();
  }
  for (auto& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

std::chrono::steady_clock::duration HandlerPool::oldest_wait() const {
  const std::lock_guard hold(lock_);
  if (queue_.empty()) {
    return {};
  }
  return std::chrono::steady_clock::now() - queue_.front().since;
}

void HandlerPool::work() {
  std::unique_lock hold(lock_);
  while (true) {
    queued_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    // An empty queue after the wait can only mean stopping, so the worker ends.
    if (queue_.empty()) {
      return;
    }
    Job job = std::move(queue_.front().job);
    queue_.pop_front();
    hold.unlock();
    job.run();
    hold.lock();
  }
}

}  // namespace ptzd
