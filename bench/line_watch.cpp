/*
 * A thread of its own polls the master descriptor, passes each read to a framer and files the time
 * of each whole frame under its address, while callers ask for counts, times and totals. What both
 * sides touch is guarded by lock_, except the atomic running_. The framer's callback takes no
 * lock: it counts on running inside feed(), which is called with lock_ held.
 */
#include "line_watch.hpp"

#include <poll.h>
#include <unistd.h>

#include "pelco/decoder.hpp"
#include "pelco/framer.hpp"

namespace ptzd_bench {
namespace {

using namespace std::chrono_literals;

// A frame's first byte is at most six bytes before its read: a few reads
// back are enough to date it.
constexpr std::size_t READS_KEPT = 16;

bool is_stop(const pelco::Decoded& frame) {
  return !frame.extended && frame.bytes[2] == 0 && frame.bytes[3] == 0 && frame.bytes[4] == 0 &&
         frame.bytes[5] == 0;
}

}  // namespace

// thread_ is declared last in the class, so the mutex, the condition variables and the tallies
// exist before read_line() touches them.
LineWatch::LineWatch(int master)
    : master_(master), last_read_(Clock::now()), thread_([this] { read_line(); }) {}

LineWatch::~LineWatch() {
  running_ = false;
  thread_.join();
}

std::size_t LineWatch::frames(int address) {
  const std::lock_guard hold(lock_);
  return frame_times_.at(static_cast<std::size_t>(address & 0xFF)).size();
}

std::optional<Clock::time_point> LineWatch::frame_time(int address, std::size_t index,
                                                       std::chrono::milliseconds wait) {
  std::unique_lock hold(lock_);
  const auto slot = static_cast<std::size_t>(address & 0xFF);
  const auto& times = frame_times_.at(slot);
  // A frames() count taken before a command is the index of the next frame: after 3 frames, index
  // 3 is ready once the size reaches 4.
  if (!framed_.at(slot).wait_for(hold, wait, [&] { return times.size() > index; })) {
    return std::nullopt;
  }
  return times[index];
}

LineWatch::Tally LineWatch::tally() {
  const std::lock_guard hold(lock_);
  return tally_;
}

void LineWatch::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds wait) {
  const auto end = Clock::now() + wait;
  std::unique_lock hold(lock_);
  // last_read_ starts at construction, so a line that has carried nothing counts as quiet from
  // then on.
  while (Clock::now() < end && Clock::now() - last_read_ < quiet) {
    read_.wait_for(hold, quiet);
  }
}

Clock::time_point LineWatch::time_of(std::uint64_t offset) const {
  // Newest first, the first read starting at or before the offset holds the byte: with reads
  // starting at 0, 10 and 14, offset 12 belongs to the one at 10.
  for (auto read = reads_.rbegin(); read != reads_.rend(); ++read) {
    if (read->offset <= offset) {
      return read->time;
    }
  }
  return reads_.empty() ? Clock::now() : reads_.front().time;
}

void LineWatch::read_line() {
  pelco::Framer framer([this](const pelco::FramerEvent& event) {
    if (event.kind != pelco::FramerEvent::FRAME) {
      ++tally_.damaged;
      return;
    }
    const auto frame = pelco::decode(event.frame());
    ++tally_.frames;
    const bool stop = is_stop(frame);
    tally_.stops += stop ? 1 : 0;
    if (!frame.extended) {
      tally_.last_is_stop[frame.address] = stop;
    }
    const auto address = static_cast<std::size_t>(frame.address & 0xFF);
    frame_times_.at(address).push_back(time_of(event.offset));
    framed_now_.push_back(static_cast<int>(address));
  });
  while (running_) {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) {
      continue;
    }
    std::uint8_t buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    // Taken before the lock, so that waiting behind a caller does not make the bytes look later
    // than they were.
    const auto now = Clock::now();
    if (got <= 0) {
      std::this_thread::sleep_for(1ms);  // no writer on the line just now
      continue;
    }
    const std::lock_guard hold(lock_);
    // The byte count before this read is added is the offset of its first byte; it goes in before
    // feed() so that time_of() can find the current read.
    reads_.push_back({tally_.bytes, now});
    if (reads_.size() > READS_KEPT) {
      reads_.pop_front();
    }
    last_read_ = now;
    tally_.bytes += static_cast<std::uint64_t>(got);
    framer.feed({buffer, static_cast<std::size_t>(got)});
    for (const int address : framed_now_) {
      framed_.at(static_cast<std::size_t>(address)).notify_all();
    }
    framed_now_.clear();
    read_.notify_all();
  }
}

}  // namespace ptzd_bench
