#include "ptzd/line_writer.hpp"

#include <algorithm>
#include <cstdint>

namespace ptzd {
namespace {

// Moves waiting at once, beyond which a client is told the line is busy:
// each waits a second at most, so only a flood fills it.
constexpr std::size_t MOVE_LANE = 64;
// Stops waiting at once: every one asked goes out, unless the line is
// stalled, when one per camera is enough.
constexpr std::size_t STOP_LANE = 512;
// Queries waiting at once: the desk asks one per camera at a time.
constexpr std::size_t QUERY_LANE = 128;

// The clock in milliseconds, 32 bits wide and never 0 (which stands for
// idle), so that it is read and written whole without a lock on every ARM
// core we build for (ARMv5 has no 64-bit atomics); differences stay right
// across the wrap, every 49 days.
std::uint32_t ticks(Clock::time_point time) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const auto wrapped = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
  return wrapped == 0 ? 1 : wrapped;
}

}  // namespace

struct LineWriter::Shared {
  std::mutex lock;  // the queue and the line; never held while writing
  std::condition_variable wake;
  std::deque<LineJob> stops;
  std::deque<LineJob> moves;
  std::deque<LineJob> queries;
  std::vector<std::pair<LineJob, LineResult>> dropped;  // to finish on the thread
  std::shared_ptr<CameraLine> line;
  bool ending = false;
  bool finished = false;
  std::condition_variable thread_done;
  std::atomic<std::uint32_t> writing_since{0};  // ticks; 0 while idle

  // Held while a callback runs; `owner_alive` false once close() is done.
  std::mutex callbacks;
  bool owner_alive = true;
  std::function<void()> moving_again;

  void call_back(const std::function<void()>& work) {
    const std::lock_guard hold(callbacks);
    if (owner_alive) {
      work();
    }
  }
  void complete(LineJob& job, const LineResult& result) {
    call_back([&] {
      for (auto& finish : job.finish) {
        finish(result);
      }
    });
  }
};

LineWriter::LineWriter(std::unique_ptr<CameraLine> line, std::function<void()> moving_again)
    : shared_(std::make_shared<Shared>()) {
  shared_->line = std::move(line);
  shared_->moving_again = std::move(moving_again);
  thread_ = std::thread([shared = shared_] { run(shared); });
}

LineWriter::~LineWriter() { close(Clock::now()); }

bool LineWriter::post(LineJob job) {
  const std::lock_guard hold(shared_->lock);
  if (shared_->ending) {
    return false;
  }
  if (job.query) {
    if (shared_->queries.size() >= QUERY_LANE) {
      return false;
    }
    shared_->queries.push_back(std::move(job));
    shared_->wake.notify_all();
    return true;
  }
  if (!job.stop) {
    if (shared_->moves.size() >= MOVE_LANE) {
      return false;
    }
    shared_->moves.push_back(std::move(job));
    shared_->wake.notify_all();
    return true;
  }
  // A move queued before the stop would undo it once sent: it is dropped.
  auto& moves = shared_->moves;
  for (auto move = moves.begin(); move != moves.end();) {
    if (move->address == job.address &&
        ((job.pan_tilt && move->pan_tilt) || (job.lens && move->lens))) {
      LineResult result{LineResult::superseded, {}, {"stopped before it was sent", 0}};
      shared_->dropped.emplace_back(std::move(*move), std::move(result));
      move = moves.erase(move);
    } else {
      ++move;
    }
  }
  const auto queued =
      std::find_if(shared_->stops.begin(), shared_->stops.end(),
                   [&](const LineJob& stop) { return stop.address == job.address; });
  if (queued != shared_->stops.end() && (stalled() || shared_->stops.size() >= STOP_LANE)) {
    queued->pan_tilt = queued->pan_tilt || job.pan_tilt;
    queued->lens = queued->lens || job.lens;
    for (auto& finish : job.finish) {
      queued->finish.push_back(std::move(finish));
    }
  } else if (shared_->stops.size() < STOP_LANE) {
    shared_->stops.push_back(std::move(job));
  } else {
    return false;
  }
  shared_->wake.notify_all();
  return true;
}

void LineWriter::replace_line(std::unique_ptr<CameraLine> line) {
  const std::lock_guard hold(shared_->lock);
  shared_->line = std::move(line);
}

std::chrono::milliseconds LineWriter::writing_for() const {
  const std::uint32_t since = shared_->writing_since.load();
  if (since == 0) {
    return std::chrono::milliseconds{0};
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::milliseconds(ticks(Clock::now()) - since));
}

bool LineWriter::stalled() const { return writing_for() > STALL_AFTER; }

void LineWriter::close(Clock::time_point deadline) {
  if (!thread_.joinable()) {
    return;
  }
  std::unique_lock hold(shared_->lock);
  shared_->ending = true;
  shared_->wake.notify_all();
  const bool ended =
      shared_->thread_done.wait_until(hold, deadline, [&] { return shared_->finished; });
  hold.unlock();
  {
    const std::lock_guard calling(shared_->callbacks);
    shared_->owner_alive = false;
  }
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();  // stuck in write(2); the process is on its way out
  }
}

void LineWriter::run(const std::shared_ptr<Shared>& shared) {
  std::unique_lock hold(shared->lock);
  for (;;) {
    shared->wake.wait(hold, [&] {
      return shared->ending || !shared->dropped.empty() || !shared->stops.empty() ||
             !shared->moves.empty() || !shared->queries.empty();
    });
    if (!shared->dropped.empty()) {
      auto dropped = std::move(shared->dropped);
      shared->dropped.clear();
      hold.unlock();
      for (auto& [job, result] : dropped) {
        shared->complete(job, result);
      }
      hold.lock();
      continue;
    }
    if (shared->ending) {
      break;
    }
    auto& lane = !shared->stops.empty()   ? shared->stops
                 : !shared->moves.empty() ? shared->moves
                                          : shared->queries;
    LineJob job = std::move(lane.front());
    lane.pop_front();
    const auto line = shared->line;
    hold.unlock();

    LineResult result;
    if (!job.stop && Clock::now() > job.expires) {
      result = {LineResult::not_sent, {}, {"not sent in time", 0}};
    } else if (!line) {
      // Known down already: reported when its loss was found.
      result = {LineResult::failed, {}, {"the line is down", 0}};
    } else {
      shared->call_back([&] { result.command = job.prepare(job); });
      const auto started = Clock::now();
      shared->writing_since = ticks(started);
      auto failure = job.query ? line->query(job.address, result.reading)
                               : line->send(job.address, result.command);
      if (failure) {
        result.kind = LineResult::failed;
        result.failure = std::move(*failure);
      }
      shared->writing_since = 0;
      if (result.kind == LineResult::failed && result.failure.line_lost) {
        hold.lock();
        if (shared->line == line) {
          shared->line.reset();
        } else {
          result.failure.line_lost = false;  // a line already given up and replaced
        }
        hold.unlock();
      }
      if (Clock::now() - started > STALL_AFTER) {
        // Moving again after a stall: what was queued meanwhile is stale.
        hold.lock();
        auto stale = std::move(shared->moves);
        shared->moves.clear();
        for (auto& query : shared->queries) {
          stale.push_back(std::move(query));
        }
        shared->queries.clear();
        hold.unlock();
        shared->complete(job, result);
        for (auto& move : stale) {
          shared->complete(move, {LineResult::not_sent, {}, {"the line stalled", 0}});
        }
        shared->call_back([&] { shared->moving_again(); });
        hold.lock();
        continue;
      }
    }
    shared->complete(job, result);
    hold.lock();
  }
  // Ending: whatever is still queued is not sent.
  std::vector<LineJob> left;
  for (auto* lane : {&shared->stops, &shared->moves, &shared->queries}) {
    for (auto& job : *lane) {
      left.push_back(std::move(job));
    }
    lane->clear();
  }
  auto dropped = std::move(shared->dropped);
  hold.unlock();
  for (auto& job : left) {
    shared->complete(job, {LineResult::not_sent, {}, {"ptzd is ending", 0}});
  }
  for (auto& [job, result] : dropped) {
    shared->complete(job, result);
  }
  hold.lock();
  shared->finished = true;
  shared->thread_done.notify_all();
}

}  // namespace ptzd
