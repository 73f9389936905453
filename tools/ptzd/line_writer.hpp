// The one writer of ptzd's line: a thread with a queue in three lanes. Stops
// go ahead of every move and are never dropped; a move not started within
// its time is not sent late; position queries go when nothing else waits. Nothing else ever calls
// the line, so a port that blocks in write(2) holds this thread alone: the rest of ptzd sees the
// line stalled (a command in progress for longer than STALL_AFTER) and goes on answering. The
// queue's lock is never held while the line is written, so asking whether the line is stalled never
// waits on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ptzd/camera_line.hpp"

namespace ptzd {

using Clock = std::chrono::steady_clock;

// A command still being written after this marks the line stalled.
inline constexpr std::chrono::milliseconds STALL_AFTER{1000};

struct LineResult {
  enum Kind {
    sent,        // the line took `command`
    failed,      // the line refused it: `failure`
    not_sent,    // dropped before it was sent: `failure` says why
    superseded,  // a move dropped for a stop of its camera queued after it
  };
  Kind kind = sent;
  LineCommand command;
  LineFailure failure;
  DomeReading reading{};  // a query's answer
};

struct LineJob {
  int address = 0;
  bool stop = false;      // the stop lane
  bool query = false;     // the query lane (the command is a query)
  bool pan_tilt = false;  // the axes it moves, or stops
  bool lens = false;
  Clock::time_point expires;  // a move not started by then is not sent
  // What to send, decided as the job's turn comes (on the writer's thread).
  std::function<LineCommand(const LineJob&)> prepare;
  // Each called once with the result, on the writer's thread.
  std::vector<std::function<void(const LineResult&)>> finish;
};

class LineWriter {
 public:
  // `moving_again` is called, on the writer's thread, when a stalled line
  // takes its command at last (after the moves queued meanwhile were
  // dropped). Callbacks are never called once close() has returned.
  LineWriter(std::unique_ptr<CameraLine> line, std::function<void()> moving_again);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter();

  // Queues `job`; false (and nothing queued) when its lane is full. A
  // stop joins a stop already queued for its camera, and drops the queued
  // moves of the axes it stops.
  bool post(LineJob job);
  // The line after a reopen; until then (a lost line) jobs fail at once.
  void replace_line(std::unique_ptr<CameraLine> line);

  [[nodiscard]] bool stalled() const;
  // How long the command in progress has been written for (0 when none).
  [[nodiscard]] std::chrono::milliseconds writing_for() const;

  // Ends the writer: queued jobs are dropped, a command in progress is
  // waited for until `deadline`, and a thread still stuck in a write then
  // is left to itself (the line with it), never to call back.
  void close(Clock::time_point deadline);

 private:
  struct Shared;
  static void run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace ptzd
