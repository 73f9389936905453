/*
 * Turns client requests into jobs for the line's writer and waits, for a bounded time, to hear
 * what became of them. A request is checked, then posted as a LineJob whose prepare callback gives
 * the command and whose finish callbacks report the result. finished() records what the line took
 * in the model, the drive state and the position tracking, while a Ticket carries the answer to
 * the waiting caller. finished() takes lock_ itself, so code that waits on a ticket must not hold
 * it. stop_all() also sets the time by which the destructor closes the writer.
 */
#include "ptzd/camera_desk.hpp"

#include <algorithm>

#include "ptzd/drive_request.hpp"
#include "ptzd/log.hpp"

namespace ptzd {
namespace {

// How long a client's command may wait to go out before its caller is
// answered with the line's fault; a little more for its answer to come.
constexpr std::chrono::milliseconds SEND_WITHIN{1000};
constexpr std::chrono::milliseconds ANSWER_GRACE{200};
constexpr std::chrono::milliseconds DEFAULT_CLOSING{500};
constexpr std::chrono::seconds STOP_MOVED_WITHIN{3};

// Gives one decimal for messages: 1500 ms becomes "1.5 s".
std::string seconds_text(std::chrono::milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time.count()) / 1000.0);
  return text;
}

std::string camera_text(int address) { return "camera " + std::to_string(address); }

}  // namespace

// Shared by the waiting caller and the finish callback. It is held by shared_ptr because the
// caller may give up first, and the callback must still have something to write to.
struct CameraDesk::Ticket {
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  Outcome outcome;
};

// The upper limit is raised to move_timeout when it is given lower, so the desk's own default
// passes the range check in drive(): with a default of 10 s and a maximum of 5 s, the maximum
// becomes 10 s.
CameraDesk::CameraDesk(OpenedLine first, Opener reopen, std::string line_name,
                       std::vector<int> cameras, StateStore& store,
                       std::chrono::milliseconds move_timeout,
                       std::chrono::milliseconds max_timeout, PositionSettings positions)
    : opener_(std::move(reopen)),
      line_name_(std::move(line_name)),
      cameras_(std::move(cameras)),
      store_(store),
      move_timeout_(move_timeout),
      max_timeout_(std::max(max_timeout, move_timeout)),
      positions_(std::move(positions)) {
  for (const int address : cameras_) {
    states_[address] = {};
    tracking_[address] = {};
  }
  // The writer has to exist before stop_every() posts to it, and the start-up stops are queued
  // before either thread runs.
  writer_ = std::make_unique<LineWriter>(first_line(std::move(first)), [this] { moving_again(); });
  stop_every(cameras_, "at start");
  deadline_thread_ = std::thread([this] { watch_deadlines(); });
  reopen_thread_ = std::thread([this] { reopen_line(); });
}

CameraDesk::~CameraDesk() {
  Clock::time_point closing;
  {
    const std::lock_guard hold(lock_);
    ending_ = true;
    // Fixed before the joins, so without a deadline from stop_all() the time spent joining counts
    // against the half second.
    closing = closing_by_.value_or(Clock::now() + DEFAULT_CLOSING);
  }
  deadline_changed_.notify_all();
  line_changed_.notify_all();
  deadline_thread_.join();
  reopen_thread_.join();
  // Closed last, when both threads have ended and can no longer be using the writer.
  writer_->close(closing);
}

bool CameraDesk::has_camera(int address) const {
  // The binary search needs cameras_ in ascending order; the constructor keeps the order it was
  // given.
  return std::binary_search(cameras_.begin(), cameras_.end(), address);
}

// Reads line_fault_, so the caller must hold lock_.
Outcome CameraDesk::down_fault() const {
  return Outcome::error(Outcome::line_fault,
                        "line " + line_name_ + " is down (" + line_fault_ + "); reopening");
}

// Words the fault by the writer's state at the moment of the call, not when the job was queued. It
// takes no lock_, so finish callbacks can use it as well as waiting callers.
Outcome CameraDesk::unanswered() const {
  if (writer_->stalled()) {
    return Outcome::error(Outcome::line_fault,
                          "line " + line_name_ + " is stalled: a frame has " + "waited " +
                              seconds_text(writer_->writing_for()) + " to be written");
  }
  return Outcome::error(Outcome::line_fault, "line " + line_name_ + " is busy: the command was " +
                                                 "not sent within " + seconds_text(SEND_WITHIN));
}

// Returns an ok Outcome when the command may go ahead. It takes lock_ itself, so it must not be
// called with the lock held.
Outcome CameraDesk::refused(int address) const {
  if (!has_camera(address)) {
    return Outcome::error(Outcome::not_found, camera_text(address) + " is not on " + line_name_);
  }
  {
    const std::lock_guard hold(lock_);
    if (line_down_) {
      return down_fault();
    }
  }
  if (writer_->stalled()) {
    return unanswered();
  }
  return {};
}

Outcome CameraDesk::send(LineJob job) {
  if (writer_->stalled()) {
    return unanswered();  // stalled while this caller waited for its turn
  }
  // A job posted at time 0 expires at 1000 ms and its caller waits until 1200 ms, which leaves the
  // writer 200 ms to report a job that went out, or expired, at the last moment.
  auto ticket = std::make_shared<Ticket>();
  job.expires = Clock::now() + SEND_WITHIN;
  const auto answer_by = job.expires + ANSWER_GRACE;
  job.finish.emplace_back([this, ticket](const LineResult& result) {
    Outcome outcome;
    switch (result.kind) {
      case LineResult::sent:
        break;
      case LineResult::failed:
        outcome = Outcome::error(Outcome::line_fault,
                                 "line " + line_name_ + ": " + result.failure.message);
        break;
      case LineResult::not_sent:
        outcome = unanswered();
        break;
      case LineResult::superseded:
        // As if sent and stopped at once: what the caller would have got
        // had the line taken one command at a time in the order asked.
        break;
    }
    // The outcome is built before the ticket is locked, and done is set under that lock, so the
    // waiting caller cannot miss the notification or read a half-written outcome.
    const std::lock_guard hold(ticket->lock);
    ticket->outcome = std::move(outcome);
    ticket->done = true;
    ticket->answered.notify_all();
  });
  if (!writer_->post(std::move(job))) {
    return Outcome::error(Outcome::line_fault, "line " + line_name_ + " is busy");
  }
  std::unique_lock hold(ticket->lock);
  // The predicate covers a result that arrived before the wait began. Giving up here does not
  // withdraw the job: if it still goes out, finished() records it although the caller was told of
  // a fault.
  if (!ticket->answered.wait_until(hold, answer_by, [&] { return ticket->done; })) {
    return unanswered();
  }
  return ticket->outcome;
}

Outcome CameraDesk::send(int address, const LineCommand& command, bool moves) {
  LineJob job;
  job.address = address;
  job.pan_tilt = job.lens = moves;
  job.prepare = [command](const LineJob&) { return command; };
  // Put ahead of the callback that send(LineJob) appends, so that, run in list order, the desk's
  // state is up to date before the caller is woken.
  job.finish.emplace_back(
      [this, address](const LineResult& result) { finished(address, result, move_timeout_); });
  return send(std::move(job));
}

// A job that was superseded or not sent changes nothing here, so the recorded drive stays what the
// line last took. A failure matters to the desk only when it lost the line.
void CameraDesk::finished(int address, const LineResult& result,
                          std::chrono::milliseconds timeout) {
  const std::lock_guard hold(lock_);
  if (result.kind == LineResult::sent) {
    // The one place the model hears what the line took.
    model_.apply(address, result.command);
    if (observer_ != nullptr) {
      observer_->took(address, result.command);
    }
    switch (result.command.kind) {
      case LineCommand::Kind::drive:
      case LineCommand::Kind::stop:
        settle(address, result.command.drive, timeout);
        // A movement takes over from a move to a position on its axes; a
        // stop alone may not end one (domes differ): the answers tell.
        if (result.command.drive.pan_tilt()) {
          tracking_[address].seeking_pan_tilt = false;
        }
        if (result.command.drive.zoom != 0) {
          tracking_[address].seeking_zoom = false;
        }
        break;
      case LineCommand::Kind::position:
        // The set-position frames end whatever the camera was driven to do.
        moved_.insert(address);
        // Only the speed is carried over; the directions go back to their defaults.
        settle(address, Drive{.speed = states_[address].drive.speed}, timeout);
        seek(address, result.command.target, result.command.target.pan_tilt(),
             result.command.target.zoom.has_value());
        break;
      case LineCommand::Kind::preset_go:
        // The goal is left empty because the preset's position is not known here, and both
        // pan/tilt and zoom are marked as under way.
        seek(address, {}, true, true);
        break;
      default:
        break;
    }
    tell_moves(address);
  } else if (result.kind == LineResult::failed && result.failure.line_lost) {
    // lost() is called with lock_ already held.
    lost(result.failure.message);
  }
}

// Records the new drive and its dead-man deadline, with lock_ held by the caller. A positive
// timeout starts the deadline afresh. Zero, as a stop passes, leaves a running one alone: with 5 s
// set for pan and zoom, stopping the zoom after 2 s still leaves pan 3 s. If something is to move
// but had no deadline, move_timeout_ supplies one, so a drive is not left without a limit.
void CameraDesk::settle(int address, const Drive& drive, std::chrono::milliseconds timeout) {
  auto& state = states_[address];
  const bool was_moving = state.drive.any() && state.deadline.has_value();
  state.drive = drive;
  if (!drive.any()) {
    state.deadline.reset();
  } else if (timeout.count() > 0 || !was_moving) {
    // A stop of some axes keeps the deadline of the move that goes on.
    moved_.insert(address);
    state.deadline = Clock::now() + (timeout.count() > 0 ? timeout : move_timeout_);
  }
  // Notified for stops as well as moves, since the next deadline may have gone away as well as
  // come nearer.
  deadline_changed_.notify_all();
}

std::chrono::milliseconds CameraDesk::default_timeout(int address) const {
  const std::lock_guard hold(lock_);
  const auto set = default_timeouts_.find(address);
  return set == default_timeouts_.end() ? move_timeout_ : set->second;
}

Outcome CameraDesk::set_default_timeout(int address, std::chrono::milliseconds timeout) {
  if (!has_camera(address)) {
    return Outcome::error(Outcome::not_found, "no camera " + std::to_string(address));
  }
  // Zero is refused because drive() reads a zero timeout as a request for this default.
  if (timeout.count() <= 0 || timeout > max_timeout_) {
    return Outcome::error(Outcome::bad_argument, "timeout is up to " + seconds_text(max_timeout_));
  }
  const std::lock_guard hold(lock_);
  default_timeouts_[address] = timeout;
  return {};
}

Outcome CameraDesk::drive(int address, const DriveRequest& request) {
  if (!unit_directions(request)) {
    return Outcome::error(Outcome::bad_argument, "each direction is -1, 0 or +1");
  }
  if (request.speed < 0 || request.speed > 100) {
    return Outcome::error(Outcome::bad_argument, "speed is 0 to 100");
  }
  // Zero means the camera's default; a negative timeout passes through to be refused by the next
  // check.
  const auto timeout = request.timeout.count() == 0 ? default_timeout(address) : request.timeout;
  if (timeout.count() < 0 || timeout > max_timeout_) {
    return Outcome::error(Outcome::bad_argument, "timeout is up to " + seconds_text(max_timeout_));
  }
  // An Outcome is true when ok, so !refusal means that there is a refusal to return.
  if (auto refusal = refused(address); !refusal) {
    return refusal;
  }
  LineJob job;
  job.address = address;
  job.pan_tilt = request.pan.has_value();
  job.lens = request.zoom || request.focus || request.iris;
  // The move is worked out when its turn comes, from what the camera does
  // then.
  job.prepare = [this, request](const LineJob& queued) {
    // Reads the drive as finished() last recorded it, which may have changed since the request was
    // queued.
    const std::lock_guard hold(lock_);
    return LineCommand{LineCommand::Kind::drive, overlay(states_[queued.address].drive, request)};
  };
  job.finish.emplace_back(
      [this, address, timeout](const LineResult& result) { finished(address, result, timeout); });
  return send(std::move(job));
}

// Queues the stop and returns whether the writer accepted it, without waiting. Unlike send(), it
// sets no expiry on the job. The result goes to finished(), then to the log if `why` is given, and
// to the ticket if there is one.
bool CameraDesk::post_stop(int address, bool pan_tilt, bool lens, const std::string& why,
                           const std::shared_ptr<Ticket>& ticket) {
  LineJob job;
  job.address = address;
  job.stop = true;
  job.pan_tilt = pan_tilt;
  job.lens = lens;
  // The stop frame goes out whatever ptzd believes (something else may
  // have moved the camera), then whatever goes on is sent again.
  job.prepare = [this](const LineJob& queued) {
    const std::lock_guard hold(lock_);
    // Works on a copy, as the recorded state changes only once the line has taken the frame. With
    // pan 1 and zoom 1 recorded, a stop of the lens alone gives pan 1 and zoom 0 as the drive that
    // goes on.
    Drive rest = states_[queued.address].drive;
    if (queued.pan_tilt) {
      rest.pan = rest.tilt = 0;
    }
    if (queued.lens) {
      rest.zoom = rest.focus = rest.iris = 0;
    }
    return LineCommand{LineCommand::Kind::stop, rest};
  };
  job.finish.emplace_back([this, address](const LineResult& result) {
    // The zero timeout tells settle() to keep the deadline of the axes that go on moving.
    finished(address, result, std::chrono::milliseconds{0});
  });
  if (!why.empty()) {
    job.finish.emplace_back([address, why](const LineResult& result) {
      log_line(camera_text(address) + ": " +
               (result.kind == LineResult::sent
                    ? "stopped " + why
                    : "not stopped " + why + ": " + result.failure.message));
    });
  }
  if (ticket) {
    job.finish.emplace_back([ticket](const LineResult& result) {
      const std::lock_guard hold(ticket->lock);
      ticket->done = true;
      if (result.kind != LineResult::sent) {
        ticket->outcome = Outcome::error(Outcome::line_fault, result.failure.message);
      }
      ticket->answered.notify_all();
    });
  }
  return writer_->post(std::move(job));
}

Outcome CameraDesk::stop(int address, bool pan_tilt, bool lens) {
  // refused() is used just for its not-found answer. Calling it for a known camera would also turn
  // the stop away on a stalled line, where it should still be queued.
  if (!has_camera(address)) {
    return refused(address);
  }
  {
    const std::lock_guard hold(lock_);
    if (line_down_) {
      return down_fault();  // stopped when the line is back
    }
  }
  // A stalled line still gets the stop queued, first to go when it moves;
  // the caller hears at once that it has not gone yet.
  auto ticket = std::make_shared<Ticket>();
  if (!post_stop(address, pan_tilt, lens, "", ticket)) {
    return Outcome::error(Outcome::line_fault, "line " + line_name_ + " is closing");
  }
  if (writer_->stalled()) {
    return unanswered();
  }
  std::unique_lock hold(ticket->lock);
  // Running out of time ends the wait, not the stop, which stays with the writer.
  if (!ticket->answered.wait_for(hold, SEND_WITHIN + ANSWER_GRACE, [&] { return ticket->done; })) {
    return unanswered();
  }
  if (!ticket->outcome) {
    return Outcome::error(Outcome::line_fault,
                          "line " + line_name_ + ": " + ticket->outcome.message);
  }
  return {};
}

// Does not wait, and ignores whether the writer accepted the job; `why` must not be empty if the
// results are to be logged.
void CameraDesk::stop_every(const std::vector<int>& cameras, const std::string& why) {
  for (const int address : cameras) {
    post_stop(address, true, true, why);
  }
}

// Queues the stops for the whole list before waiting on the first, so the cameras share one
// deadline instead of waiting in turn. A camera whose stop cannot be queued is logged and skipped,
// and the others still get theirs.
void CameraDesk::stop_and_wait(const std::vector<int>& cameras, Clock::time_point deadline) {
  std::vector<std::pair<int, std::shared_ptr<Ticket>>> waiting;
  for (const int address : cameras) {
    bool down = false;
    {
      const std::lock_guard hold(lock_);
      down = line_down_;
    }
    auto ticket = std::make_shared<Ticket>();
    if (down || !post_stop(address, true, true, "", ticket)) {
      log_line(camera_text(address) + ": not stopped, line " + line_name_ + " is down");
      continue;
    }
    waiting.emplace_back(address, std::move(ticket));
  }
  for (const auto& waited : waiting) {
    // Named apart: a lambda may not capture a structured binding (C++17).
    const int address = waited.first;
    const auto& ticket = waited.second;
    std::unique_lock hold(ticket->lock);
    // Once the deadline has passed the predicate is still checked, so a camera that answered while
    // an earlier one used up the time is logged by its real result.
    if (!ticket->answered.wait_until(hold, deadline, [&] { return ticket->done; })) {
      log_line(camera_text(address) + ": not stopped, line " + line_name_ + " took no frame in " +
               "time" + (writer_->stalled() ? " (stalled)" : ""));
    } else {
      log_line(camera_text(address) +
               (ticket->outcome ? ": stopped" : ": stop failed: " + ticket->outcome.message));
    }
  }
}

void CameraDesk::stop_moved() {
  std::vector<int> moved;
  {
    const std::lock_guard hold(lock_);
    // Copied so that lock_ is free again before stop_and_wait(), which takes it for each camera.
    moved.assign(moved_.begin(), moved_.end());
  }
  stop_and_wait(moved, Clock::now() + STOP_MOVED_WITHIN);
}

void CameraDesk::stop_all(Clock::time_point deadline) {
  {
    const std::lock_guard hold(lock_);
    // Stored before the stops are tried, so the destructor closes the writer by this same deadline
    // instead of allowing extra time after it.
    closing_by_ = deadline;
  }
  stop_and_wait(cameras_, deadline);
}

}  // namespace ptzd
