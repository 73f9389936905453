// The camera desk: the cameras as clients see them, whatever protocol
// they speak. Moves with a dead-man timer, stops that always reach the
// line, presets with names, and a line that may go away, or stall, and
// come back.
//
// Every command goes to the line's one writer (line_writer.hpp) and its
// caller waits for its own result for about a second at most. Stops go
// ahead of every move. Nothing a client reads (status, presets) waits on
// the line: a line that stalls is reported as a fault at once, and what
// was moving is stopped when it moves again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ptzd/camera_line.hpp"
#include "ptzd/drive_request.hpp"
#include "ptzd/line_writer.hpp"
#include "ptzd/motion_model.hpp"
#include "ptzd/ptz_spaces.hpp"
#include "ptzd/state_store.hpp"

namespace ptzd {

struct Outcome {
  enum Kind {
    ok,
    bad_argument,  // the request itself is wrong (a value out of range)
    not_found,     // no such camera, preset or home position
    conflict,      // a preset name taken, no preset number left
    line_fault,    // the line is down or a call failed on it
    failed,        // the state could not be saved
  };
  Kind kind = ok;
  std::string message;
  explicit operator bool() const { return kind == ok; }
  static Outcome error(Kind kind, std::string message) { return {kind, std::move(message)}; }
};

// A relative move: each axis given or left where it is.
struct PositionStep {
  std::optional<double> pan;   // degrees, positive to the right
  std::optional<double> tilt;  // degrees, positive downwards
  std::optional<int> zoom;     // on 0 (wide) to 65535 (tele), positive toward tele
};

struct PositionSettings {
  // A dome is asked where it is no more often than this, however often
  // clients ask for its status.
  std::chrono::milliseconds poll_interval{300};
  std::map<int, Lens> lenses;  // by camera; the default Lens for one not named
};

enum class MoveStatus { idle, moving };

struct CameraStatus {
  Drive drive;
  // Where the camera points, pan 0 to 360, tilt -90 (down) to 90, zoom 0
  // to 100: as its dome last said, or, `estimated`, as ptzd's model has it
  // from the commands sent (a dome that does not answer).
  pelco::Position position;
  bool estimated = true;
  // Moving while driven, or on its way to a position until the dome says
  // it is there (or its answers stop changing).
  MoveStatus pan_tilt = MoveStatus::idle;
  MoveStatus zoom = MoveStatus::idle;
  bool line_up = true;
  std::string line_fault;  // why the line is down
};

// Told of what the line took for a camera, of the line lost and back and
// of each change in a camera's move status (as status() has it, once per
// change), under the desk's lock: it notes and returns, never calls
// the desk.
class DeskObserver {
 public:
  DeskObserver() = default;
  DeskObserver(const DeskObserver&) = delete;
  DeskObserver& operator=(const DeskObserver&) = delete;
  virtual ~DeskObserver() = default;
  virtual void took(int address, const LineCommand& command) = 0;
  virtual void line_changed(bool up, const std::string& why) = 0;
  virtual void move_status(int address, MoveStatus pan_tilt, MoveStatus zoom) = 0;
};

class CameraDesk {
 public:
  using Opener = std::function<OpenedLine()>;

  // Starts on `first`, the line as its caller opened it, and opens it
  // again with `reopen` after a loss, with a growing pause between tries;
  // each time it puts a stop on it for every camera it serves (a ptzd
  // before it may have died with them moving). A `first` that failed is a
  // line down from the start, reopened as a lost one is.
  CameraDesk(OpenedLine first, Opener reopen, std::string line_name, std::vector<int> cameras,
             StateStore& store, std::chrono::milliseconds move_timeout,
             std::chrono::milliseconds max_timeout, PositionSettings positions = {});
  // The same, the first line opened with `opener` now.
  CameraDesk(const Opener& opener, std::string line_name, std::vector<int> cameras,
             StateStore& store, std::chrono::milliseconds move_timeout,
             std::chrono::milliseconds max_timeout, PositionSettings positions = {})
      : CameraDesk(opener(), opener, std::move(line_name), std::move(cameras), store, move_timeout,
                   max_timeout, std::move(positions)) {}
  CameraDesk(const CameraDesk&) = delete;
  CameraDesk& operator=(const CameraDesk&) = delete;
  // Never waits for a line stuck in a write past stop_all's deadline (or
  // half a second without one): the writer is left to itself then.
  ~CameraDesk();

  [[nodiscard]] const std::vector<int>& cameras() const { return cameras_; }
  [[nodiscard]] bool has_camera(int address) const;
  [[nodiscard]] const std::string& line_name() const { return line_name_; }
  [[nodiscard]] std::chrono::milliseconds default_timeout() const { return move_timeout_; }
  [[nodiscard]] std::chrono::milliseconds max_timeout() const { return max_timeout_; }
  // One camera's timeout for a move that names none: the desk's own
  // until a client sets it (from above 0 to max_timeout()), for as long as
  // ptzd runs.
  [[nodiscard]] std::chrono::milliseconds default_timeout(int address) const;
  Outcome set_default_timeout(int address, std::chrono::milliseconds timeout);

  Outcome drive(int address, const DriveRequest& request);
  // Stops pan and tilt, the lens (zoom, focus, iris), or both.
  Outcome stop(int address, bool pan_tilt, bool lens);

  // The preset numbers each camera already has (set at its menu or by
  // another controller): listed by number until a client names them, and
  // never handed out for a new one. Called before any client is served.
  void set_dome_presets(const std::map<int, std::vector<int>>& presets);

  [[nodiscard]] std::vector<Preset> presets(int address) const;
  // Stores the camera's position under `name`, in preset `number` when
  // given (it must exist: it is overwritten), else in a free one.
  Outcome store_preset(int address, const std::string& name, std::optional<int> number,
                       Preset& stored);
  Outcome goto_preset(int address, int number);
  Outcome remove_preset(int address, int number);
  Outcome set_home(int address);
  Outcome goto_home(int address);
  Outcome aux(int address, int output, bool on);

  // Sends the camera to `target` by the set-position frames of the axes it
  // gives; what it was driven to do ends. It goes there by itself: no
  // dead-man timer.
  Outcome move_to(int address, const PositionTarget& target);
  // Moves the camera by `step` from where it was last heard (or estimated)
  // to be; tilt and zoom stop at their ends.
  Outcome move_by(int address, const PositionStep& step);
  [[nodiscard]] Lens lens(int address) const;
  [[nodiscard]] std::chrono::milliseconds poll_interval() const { return positions_.poll_interval; }

  // Never waits on the line: the dome is asked again when its last answer
  // is older than the poll interval, and this answers with what is known.
  [[nodiscard]] CameraStatus status(int address);
  // One observer at most (the events clients pull); nullptr for none. It
  // is told every camera's move status that is not idle at once, and
  // while one is observed a move to a position is followed without a
  // client asking: the dome is asked at the poll interval, a mute one's
  // estimate is looked at when it should have arrived.
  void observe(DeskObserver* observer);

  // Stops every camera ptzd has moved since it started, giving up after a
  // few seconds; each one logged.
  void stop_moved();
  // On the way out: tries a stop for every camera it serves, ahead of
  // anything queued, and returns by `deadline` whatever the line does;
  // each camera logged as stopped or not.
  void stop_all(std::chrono::steady_clock::time_point deadline);

 private:
  struct CameraState {
    Drive drive;
    std::optional<std::chrono::steady_clock::time_point> deadline;
  };
  struct Ticket;
  // What the dome said of its position, and a move to one under way.
  struct Tracking {
    std::optional<pelco::Position> answered;  // its last answer
    bool mute = false;                        // its last query went unanswered
    bool asking = false;                      // a query queued or on the line
    std::chrono::steady_clock::time_point asked;
    PositionTarget goal;  // empty for a preset: only its answers settling end it
    bool seeking_pan_tilt = false;
    bool seeking_zoom = false;
    std::chrono::steady_clock::time_point seek_since;
    int still = 0;                                // answers in a row the same as the one before
    MoveStatus told_pan_tilt = MoveStatus::idle;  // what the observer was last told
    MoveStatus told_zoom = MoveStatus::idle;
    // Where it is comes from the model: it never answered, or stopped.
    [[nodiscard]] bool estimated() const { return !answered || mute; }
  };
  struct Moves {
    MoveStatus pan_tilt = MoveStatus::idle;
    MoveStatus zoom = MoveStatus::idle;
  };

  [[nodiscard]] bool dome_has(int address, int number) const;
  // A client's command refused before it is queued: no such camera, the
  // line down or stalled.
  Outcome refused(int address) const;
  Outcome down_fault() const;
  Outcome unanswered() const;
  // Queues `job` and waits for its result for about a second at most.
  Outcome send(LineJob job);
  Outcome send(int address, const LineCommand& command, bool moves);
  // Queues a stop of `address`; `why` names it in the log, "" for a
  // client's (whose caller waits on `ticket` instead).
  bool post_stop(int address, bool pan_tilt, bool lens, const std::string& why,
                 const std::shared_ptr<Ticket>& ticket = nullptr);
  void stop_every(const std::vector<int>& cameras, const std::string& why);
  void stop_and_wait(const std::vector<int>& cameras,
                     std::chrono::steady_clock::time_point deadline);
  // The writer's report on a job, for every job: the model and the state.
  void finished(int address, const LineResult& result, std::chrono::milliseconds timeout);
  void settle(int address, const Drive& drive, std::chrono::milliseconds timeout);
  void lost(const std::string& reason);
  void moving_again();
  // Whether `address` may be asked now (none under way, the last not too
  // recent), marked as asked if so; under lock_.
  bool due_for_query(int address, std::chrono::steady_clock::time_point now);
  // Queues the query due_for_query() allowed; not under lock_.
  void post_query(int address);
  void answered(int address, const LineResult& result);
  void seek(int address, const PositionTarget& goal, bool pan_tilt, bool zoom);
  // Under lock_: whether the camera moves, from its drive and its move to a
  // position (as its dome answers, or as the model has it for one that
  // does not); the one decision status() and the observer share.
  [[nodiscard]] Moves moves(int address);
  // Under lock_: tells the observer the camera's move status if it changed.
  void tell_moves(int address);
  // Under lock_, for the watcher: tells what changed, puts in `ask` the
  // cameras to query now, and gives when to look again.
  std::optional<Clock::time_point> follow_moves(Clock::time_point now, std::vector<int>& ask);
  [[nodiscard]] pelco::Position last_known(int address);
  void watch_deadlines();
  // The line the writer starts on: `first`'s, or none, the line marked
  // down, when it failed to open.
  std::unique_ptr<CameraLine> first_line(OpenedLine first);
  void reopen_line();

  Opener opener_;
  std::string line_name_;
  std::vector<int> cameras_;
  StateStore& store_;
  std::chrono::milliseconds move_timeout_;
  std::chrono::milliseconds max_timeout_;
  MotionModel model_;
  PositionSettings positions_;

  mutable std::mutex lock_;  // never held while the line is written or waited on
  std::condition_variable deadline_changed_;
  std::condition_variable line_changed_;
  bool ending_ = false;
  bool line_down_ = false;
  std::string line_fault_;  // why the line is down
  std::map<int, CameraState> states_;
  std::map<int, Tracking> tracking_;
  std::map<int, std::chrono::milliseconds> default_timeouts_;  // one per camera at most
  std::set<int> moved_;                                        // every camera moved since start
  std::optional<std::chrono::steady_clock::time_point> closing_by_;
  // Held through a preset change (its line command and its save), so two
  // clients never pick one free number.
  std::mutex presets_lock_;
  DeskObserver* observer_ = nullptr;           // under lock_
  std::map<int, std::set<int>> dome_presets_;  // set before serving, then only read
  std::unique_ptr<LineWriter> writer_;
  std::thread deadline_thread_;
  std::thread reopen_thread_;
};

}  // namespace ptzd
