// Where each camera is: the dome's own answers, asked no more often than
// the poll interval, or the motion model's estimate for a dome that does
// not answer; moves to a position and by a step from it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ptzd/camera_desk.hpp"

namespace ptzd {
namespace {

using namespace std::chrono_literals;

// A query not on the line by then is dropped: a newer one will be asked.
constexpr auto QUERY_WITHIN = 2s;
// Within this of its target the dome has reached it: it answers in
// hundredths of a degree, and its zoom in 1/65535 of the range.
constexpr double REACHED_DEGREES = 0.02;
constexpr double REACHED_ZOOM = 0.01;  // percent
// Answers this close are the same: the dome is not moving.
constexpr double STILL_DEGREES = 0.005;
constexpr double STILL_ZOOM = 0.002;
// A dome that answers the same this many times in a row, this long after
// it was sent, has stopped short of the target (an end stop, a preset).
constexpr int STILL_ANSWERS = 2;
constexpr auto STILL_AFTER = 1s;
// A move whose end the dome never reports is given up after this.
constexpr auto SEEK_AT_MOST = 120s;
constexpr double ZOOM_WORDS = 65535.0;
// A mute dome's estimate is looked at again no sooner than this.
constexpr std::chrono::milliseconds FOLLOW_AT_LEAST{10};

double pan_gap(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

bool pan_tilt_still(const pelco::Position& a, const pelco::Position& b, double within) {
  return pan_gap(a.pan, b.pan) <= within && std::fabs(a.tilt - b.tilt) <= within;
}

bool pan_tilt_reached(const PositionTarget& goal, const pelco::Position& at) {
  if (!goal.pan_tilt()) {
    return false;
  }
  return (!goal.pan || pan_gap(*goal.pan, at.pan) <= REACHED_DEGREES) &&
         (!goal.tilt || std::fabs(-*goal.tilt - at.tilt) <= REACHED_DEGREES);
}

bool zoom_reached(const PositionTarget& goal, const pelco::Position& at) {
  return goal.zoom &&
         std::fabs(*goal.zoom * pelco::LENS_MAX / ZOOM_WORDS - at.zoom) <= REACHED_ZOOM;
}

std::string camera_text(int address) { return "camera " + std::to_string(address); }

}  // namespace

bool CameraDesk::due_for_query(int address, Clock::time_point now) {
  auto& tracking = tracking_[address];
  if (line_down_ || ending_ || tracking.asking || now - tracking.asked < positions_.poll_interval) {
    return false;
  }
  tracking.asking = true;
  tracking.asked = now;
  return true;
}

void CameraDesk::post_query(int address) {
  LineJob job;
  job.address = address;
  job.query = true;
  job.expires = Clock::now() + QUERY_WITHIN;
  job.prepare = [](const LineJob&) {
    LineCommand query;
    query.kind = LineCommand::Kind::query;
    return query;
  };
  job.finish.emplace_back([this, address](const LineResult& result) { answered(address, result); });
  if (!writer_->post(std::move(job))) {
    const std::lock_guard hold(lock_);
    tracking_[address].asking = false;
  }
}

void CameraDesk::answered(int address, const LineResult& result) {
  const std::lock_guard hold(lock_);
  auto& tracking = tracking_[address];
  tracking.asking = false;
  deadline_changed_.notify_all();  // the watcher may ask again
  if (result.kind != LineResult::sent) {
    if (result.kind == LineResult::failed && result.failure.line_lost) {
      lost(result.failure.message);
    }
    return;
  }
  if (!result.reading.answered) {
    tracking.mute = true;
    tell_moves(address);  // its estimate decides from now on
    return;
  }
  const auto& at = result.reading.position;
  const auto now = Clock::now();
  tracking.mute = false;
  model_.heard(address, at);
  if (tracking.seeking_pan_tilt || tracking.seeking_zoom) {
    const bool same = tracking.answered && pan_tilt_still(*tracking.answered, at, STILL_DEGREES) &&
                      std::fabs(tracking.answered->zoom - at.zoom) <= STILL_ZOOM;
    tracking.still = same ? tracking.still + 1 : 0;
    const bool settled =
        (tracking.still >= STILL_ANSWERS && now - tracking.seek_since >= STILL_AFTER) ||
        now - tracking.seek_since >= SEEK_AT_MOST;
    if (settled || pan_tilt_reached(tracking.goal, at)) {
      tracking.seeking_pan_tilt = false;
    }
    if (settled || zoom_reached(tracking.goal, at)) {
      tracking.seeking_zoom = false;
    }
  }
  tracking.answered = at;
  tell_moves(address);
}

void CameraDesk::seek(int address, const PositionTarget& goal, bool pan_tilt, bool zoom) {
  auto& tracking = tracking_[address];
  tracking.goal = goal;
  tracking.seeking_pan_tilt = pan_tilt;
  tracking.seeking_zoom = zoom;
  tracking.seek_since = Clock::now();
  tracking.still = 0;
  deadline_changed_.notify_all();  // the watcher follows it
}

CameraDesk::Moves CameraDesk::moves(int address) {
  const auto& drive = states_[address].drive;
  bool seeking_pan_tilt = false;
  bool seeking_zoom = false;
  const auto tracked = tracking_.find(address);
  if (tracked != tracking_.end() && !tracked->second.estimated()) {
    seeking_pan_tilt = tracked->second.seeking_pan_tilt;
    seeking_zoom = tracked->second.seeking_zoom;
  } else {
    const auto targets = model_.targets(address);
    seeking_pan_tilt = targets.pan || targets.tilt;
    seeking_zoom = targets.zoom.has_value();
  }
  return {drive.pan_tilt() || seeking_pan_tilt ? MoveStatus::moving : MoveStatus::idle,
          drive.zoom != 0 || seeking_zoom ? MoveStatus::moving : MoveStatus::idle};
}

void CameraDesk::tell_moves(int address) {
  if (observer_ == nullptr || !has_camera(address)) {
    return;
  }
  const auto now = moves(address);
  auto& tracking = tracking_[address];
  if (now.pan_tilt == tracking.told_pan_tilt && now.zoom == tracking.told_zoom) {
    return;
  }
  tracking.told_pan_tilt = now.pan_tilt;
  tracking.told_zoom = now.zoom;
  observer_->move_status(address, now.pan_tilt, now.zoom);
}

std::optional<Clock::time_point> CameraDesk::follow_moves(Clock::time_point now,
                                                          std::vector<int>& ask) {
  if (observer_ == nullptr) {
    return std::nullopt;
  }
  std::optional<Clock::time_point> next;
  const auto sooner = [&next](Clock::time_point at) {
    if (!next || at < *next) {
      next = at;
    }
  };
  for (const int address : cameras_) {
    tell_moves(address);  // a mute dome's estimate may have arrived by now
    auto& tracking = tracking_[address];
    if ((tracking.seeking_pan_tilt || tracking.seeking_zoom) && !tracking.mute && !line_down_) {
      // Its answers end the move: it is asked as if a client asked.
      if (due_for_query(address, now)) {
        ask.push_back(address);
      } else if (!tracking.asking) {
        sooner(tracking.asked + positions_.poll_interval);
      }
    }
    if (tracking.estimated()) {
      if (const auto left = model_.arrives_in(address)) {
        sooner(now + std::max(*left, FOLLOW_AT_LEAST));
      }
    }
  }
  return next;
}

pelco::Position CameraDesk::last_known(int address) {
  {
    const std::lock_guard hold(lock_);
    const auto& tracking = tracking_[address];
    if (tracking.answered && !tracking.mute) {
      return *tracking.answered;
    }
  }
  return model_.position(address);
}

CameraStatus CameraDesk::status(int address) {
  CameraStatus status;
  const bool stalled = writer_->stalled();
  bool ask = false;
  {
    const std::lock_guard hold(lock_);
    status.drive = states_[address].drive;
    status.line_up = !line_down_;
    status.line_fault = line_fault_;
    if (has_camera(address)) {
      ask = !stalled && due_for_query(address, Clock::now());
      const auto& tracking = tracking_[address];
      status.estimated = tracking.estimated();
      if (!status.estimated) {
        status.position = *tracking.answered;
      }
    }
    if (status.estimated) {
      status.position = model_.position(address);
    }
    const auto now = moves(address);
    status.pan_tilt = now.pan_tilt;
    status.zoom = now.zoom;
    // Whoever sees a mute dome's estimate arrive first tells it.
    tell_moves(address);
  }
  if (ask) {
    post_query(address);
  }
  if (status.line_up && stalled) {
    char waited[32];
    std::snprintf(waited, sizeof waited, "%.1f s",
                  static_cast<double>(writer_->writing_for().count()) / 1000.0);
    status.line_up = false;
    status.line_fault = std::string("stalled: a frame has waited ") + waited + " to be written";
  }
  return status;
}

Lens CameraDesk::lens(int address) const {
  const auto found = positions_.lenses.find(address);
  return found == positions_.lenses.end() ? Lens{} : found->second;
}

Outcome CameraDesk::move_to(int address, const PositionTarget& target) {
  if (!target.any()) {
    return Outcome::error(Outcome::bad_argument, "a position gives pan, tilt or zoom");
  }
  if ((target.pan && !std::isfinite(*target.pan)) ||
      (target.tilt && !(*target.tilt >= -90.0 && *target.tilt <= 90.0))) {
    return Outcome::error(Outcome::bad_argument,
                          "pan is in degrees; tilt is -90 to 90 degrees below level");
  }
  if (auto refusal = refused(address); !refusal) {
    return refusal;
  }
  LineJob job;
  job.address = address;
  job.pan_tilt = target.pan_tilt();
  job.lens = target.zoom.has_value();
  LineCommand command;
  command.kind = LineCommand::Kind::position;
  command.target = target;
  if (command.target.pan) {
    command.target.pan = pelco::wrap_pan(*command.target.pan);
  }
  job.prepare = [command](const LineJob&) { return command; };
  job.finish.emplace_back([this, address](const LineResult& result) {
    finished(address, result, std::chrono::milliseconds{0});
  });
  auto outcome = send(std::move(job));
  if (!outcome) {
    outcome.message = camera_text(address) + ": " + outcome.message;
  }
  return outcome;
}

Outcome CameraDesk::move_by(int address, const PositionStep& step) {
  if ((step.pan && !std::isfinite(*step.pan)) || (step.tilt && !std::isfinite(*step.tilt))) {
    return Outcome::error(Outcome::bad_argument, "a step is in degrees");
  }
  if (!step.pan && !step.tilt && !step.zoom) {
    return Outcome::error(Outcome::bad_argument, "a step gives pan, tilt or zoom");
  }
  if (!has_camera(address)) {
    return refused(address);
  }
  const auto from = last_known(address);
  PositionTarget target;
  if (step.pan || step.tilt) {
    target.pan = pelco::wrap_pan(from.pan + step.pan.value_or(0.0));
    target.tilt = std::clamp(-from.tilt + step.tilt.value_or(0.0), -90.0, 90.0);
  }
  if (step.zoom) {
    const double word = std::round(from.zoom * ZOOM_WORDS / pelco::LENS_MAX) + *step.zoom;
    target.zoom = static_cast<std::uint16_t>(std::clamp(word, 0.0, ZOOM_WORDS));
  }
  return move_to(address, target);
}

}  // namespace ptzd
