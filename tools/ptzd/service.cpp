/*
 * Carries out drive, stop, preset, home and auxiliary requests for the cameras on one line. A
 * request takes lock_, passes check(), sends its frames through call(), and only when they succeed
 * updates the model, the store or the recorded drive. Drives and stops meet in change(), which
 * works out the frames from the difference between the recorded Drive and the wanted one; settle()
 * then records the result and its deadline. Two threads run beside the requests from construction
 * to destruction, one for the deadlines and one for reopening the line.
 */
#include "service.hpp"

#include <algorithm>

#include "decoder.hpp"
#include "log.hpp"
#include "vazedada.h"

namespace ptzd {
namespace {

using Clock = std::chrono::steady_clock;

int move_bits(const Drive& drive) {
  int bits = 0;
  bits |= drive.pan > 0 ? PTZ_MOVE_RIGHT : drive.pan < 0 ? PTZ_MOVE_LEFT : 0;
  bits |= drive.tilt > 0 ? PTZ_MOVE_UP : drive.tilt < 0 ? PTZ_MOVE_DOWN : 0;
  return bits;
}

int lens_bits(const Drive& drive) {
  int bits = 0;
  bits |= drive.zoom > 0 ? PTZ_ZOOM_TELE : drive.zoom < 0 ? PTZ_ZOOM_WIDE : 0;
  bits |= drive.focus > 0 ? PTZ_FOCUS_FAR : drive.focus < 0 ? PTZ_FOCUS_NEAR : 0;
  bits |= drive.iris > 0 ? PTZ_IRIS_OPEN : drive.iris < 0 ? PTZ_IRIS_CLOSE : 0;
  return bits;
}

// An axis the request left out passes; drive() then keeps or clears it.
bool unit(const std::optional<int>& axis) { return !axis || (*axis >= -1 && *axis <= 1); }

std::string seconds_text(std::chrono::milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(time.count()) / 1000.0);
  return text;
}

}  // namespace

// The longest timeout is raised to at least the default one, so a drive that names no timeout
// passes the limit: a default of 10 s with a maximum of 5 s gives a maximum of 10 s.
Service::Service(Opener opener, std::string line_name, std::vector<int> cameras, StateStore& store,
                 std::chrono::milliseconds move_timeout, std::chrono::milliseconds max_timeout)
    : opener_(std::move(opener)),
      line_name_(std::move(line_name)),
      cameras_(std::move(cameras)),
      store_(store),
      move_timeout_(move_timeout),
      max_timeout_(std::max(max_timeout, move_timeout)) {
  line_ = opener_();
  for (const int address : cameras_) {
    states_[address] = {};
  }
  // The threads start last, once the line and states_ are set up, because they use this object at
  // once.
  deadline_thread_ = std::thread([this] { watch_deadlines(); });
  reopen_thread_ = std::thread([this] { reopen_line(); });
}

Service::~Service() {
  {
    // Set under the lock so that a thread about to wait cannot miss it. The lock is released
    // before the joins, as a woken thread needs it to go on.
    const std::lock_guard hold(lock_);
    ending_ = true;
  }
  deadline_changed_.notify_all();
  line_changed_.notify_all();
  deadline_thread_.join();
  reopen_thread_.join();
}

bool Service::has_camera(int address) const {
  // The binary search needs cameras_ in ascending order, as the caller passed it.
  return std::binary_search(cameras_.begin(), cameras_.end(), address);
}

// The caller holds lock_, since line_ and line_fault_ can change. An unknown camera is reported
// before a line that is down; the empty Outcome means go ahead.
Outcome Service::check(int address) const {
  if (!has_camera(address)) {
    return Outcome::error(Outcome::not_found,
                          "no camera " + std::to_string(address) + " on " + line_name_);
  }
  if (!line_) {
    return Outcome::error(Outcome::line_fault,
                          "line " + line_name_ + " is down (" + line_fault_ + "); reopening");
  }
  return {};
}

// Empty on success. A failure that took the line with it also goes to lost(), so callers need only
// report what they get back. The caller holds lock_.
std::optional<LineFailure> Service::call(int address, LineCall what, int a, int b) {
  if (!line_) {
    return LineFailure{"line " + line_name_ + " is down (" + line_fault_ + ")", true};
  }
  auto failed = line_->call(address, what, a, b);
  if (failed && failed->line_lost) {
    lost(failed->message);
  }
  return failed;
}

Outcome Service::failure(const LineFailure& failed) const {
  return Outcome::error(Outcome::line_fault, "line " + line_name_ + ": " + failed.message);
}

// Called once the frames are out, with lock_ held. Each call with motion starts the deadline
// afresh, so a repeated drive prolongs the movement. The deadline thread is woken either way, as
// its next deadline may now be earlier or gone.
void Service::settle(int address, const Drive& drive, std::chrono::milliseconds timeout) {
  auto& state = states_[address];
  state.drive = drive;
  model_.drive(address, drive);
  if (drive.any()) {
    moved_.insert(address);
    state.deadline = Clock::now() + timeout;
  } else {
    state.deadline.reset();
  }
  deadline_changed_.notify_all();
}

Outcome Service::drive(int address, const DriveRequest& request) {
  // Pan and tilt come together or not at all, because one movement frame sets both.
  if (request.pan.has_value() != request.tilt.has_value() || !unit(request.pan) ||
      !unit(request.tilt) || !unit(request.zoom) || !unit(request.focus) || !unit(request.iris)) {
    return Outcome::error(Outcome::bad_argument, "each direction is -1, 0 or +1");
  }
  if (request.speed < 0 || request.speed > 100) {
    return Outcome::error(Outcome::bad_argument, "speed is 0 to 100");
  }
  // Zero asks for the default; a negative time is refused below.
  const auto timeout = request.timeout.count() == 0 ? move_timeout_ : request.timeout;
  if (timeout.count() < 0 || timeout > max_timeout_) {
    return Outcome::error(Outcome::bad_argument, "timeout is up to " + seconds_text(max_timeout_));
  }
  const std::lock_guard hold(lock_);
  if (auto checked = check(address); !checked) {
    return checked;
  }
  // Starting from the recorded drive lets axes the request left out go on. A camera panning right
  // at speed 40 that is asked only to zoom in keeps its pan and its 40.
  Drive next = states_[address].drive;
  if (request.pan) {
    next.pan = *request.pan;
    next.tilt = *request.tilt;
    next.speed = request.speed;
  }
  next.zoom = request.zoom.value_or(next.zoom);
  next.focus = request.focus.value_or(next.focus);
  next.iris = request.iris.value_or(next.iris);
  // A focus or iris frame carries nothing else, and a movement or zoom
  // frame no focus or iris: on the wire the camera does what the last frame
  // says, so what was asked last wins.
  if (request.focus.value_or(0) != 0 || request.iris.value_or(0) != 0) {
    // Designated fields left out become zero, which ends pan, tilt and zoom in the record too;
    // change() sees that and sends the stop frame first.
    next = Drive{
        .focus = request.focus.value_or(0), .iris = request.iris.value_or(0), .speed = next.speed};
  } else if (next.pan_tilt() || next.zoom != 0) {
    next.focus = next.iris = 0;
  }
  return change(address, next, false, timeout);
}

Outcome Service::stop(int address, bool pan_tilt, bool lens) {
  const std::lock_guard hold(lock_);
  if (auto checked = check(address); !checked) {
    return checked;
  }
  return stop_locked(address, pan_tilt, lens);
}

// Takes no lock itself: stop_moved() calls it with lock_ already held.
Outcome Service::full_stop(int address) { return stop_locked(address, true, true); }

// Clears just the asked axes, so the rest goes on with a fresh default timeout. The caller holds
// lock_ and has seen that the line is up.
Outcome Service::stop_locked(int address, bool pan_tilt, bool lens) {
  Drive next = states_[address].drive;
  if (pan_tilt) {
    next.pan = next.tilt = 0;
  }
  if (lens) {
    next.zoom = next.focus = next.iris = 0;
  }
  // The stop frame goes out whatever ptzd believes: something else may
  // have moved the camera, and a stop asked for is always sent.
  return change(address, next, true, move_timeout_);
}

// Sends the frames that lead from the recorded drive to the next one, with lock_ held. An
// unchanged drive sends nothing and just renews its deadline. Stopping the lens while panning
// right at 40 and zooming gives the stop, the control stop, speed 40 and the move right. Stopping
// pan and tilt instead gives the stop and then the zoom again.
Outcome Service::change(int address, const Drive& next, bool stop_first,
                        std::chrono::milliseconds timeout) {
  const Drive current = states_[address].drive;
  std::optional<LineFailure> failed;
  auto run = [&](LineCall what, int a = 0) {
    // The first failure skips the calls after it, so no movement is sent after a stop that failed,
    // and the recorded drive stays as it was.
    if (!failed) {
      failed = call(address, what, a);
    }
  };
  // Pelco D has no stop for one axis alone: ending any motion is the stop
  // frame, then whatever goes on is sent again.
  const bool ends = stop_first || (current.pan_tilt() && !next.pan_tilt()) ||
                    (current.zoom != 0 && next.zoom == 0) ||
                    (current.focus != 0 && current.focus != next.focus) ||
                    (current.iris != 0 && current.iris != next.iris);
  // The module's record of the zoom, which every movement frame carries.
  int recorded_zoom = current.zoom;
  if (ends) {
    run(LineCall::set_move, PTZ_STOP);
    // The stop frame leaves the zoom in the module's record, and the next movement frame would
    // start it again.
    if (current.zoom != 0 && next.zoom == 0) {
      run(LineCall::set_control_stop);
      recorded_zoom = 0;
    }
  }
  if (next.focus != 0 || next.iris != 0) {
    if (ends || next.focus != current.focus || next.iris != current.iris) {
      run(LineCall::set_control, lens_bits(next));
    }
  } else {
    const bool move_changed =
        next.pan_tilt() && (ends || next.pan != current.pan || next.tilt != current.tilt ||
                            next.speed != current.speed);
    // A zoom frame carries the recorded movement, so the zoom goes first
    // and the movement frame after it carries both.
    if (next.zoom != 0 && (next.zoom != recorded_zoom || (ends && !move_changed))) {
      run(LineCall::set_control, lens_bits(next));
    }
    if (move_changed) {
      // The speed goes first so that the movement frame goes out with it.
      run(LineCall::set_speed, next.speed);
      run(LineCall::set_move, move_bits(next));
    }
  }
  if (failed) {
    return failure(*failed);
  }
  settle(address, next, timeout);
  return {};
}

// Reads the store alone, so the list can be had while the line is down.
std::vector<Preset> Service::presets(int address) const {
  std::vector<Preset> list;
  for (const auto& [number, preset] : store_.camera(address).presets) {
    list.push_back(preset);
  }
  return list;
}

// With a number, overwrites a preset that exists; without one, takes the lowest free number. The
// caller's `stored` is filled in only after the camera took the preset.
Outcome Service::store_preset(int address, const std::string& name, std::optional<int> number,
                              Preset& stored) {
  const std::lock_guard hold(lock_);
  if (auto checked = check(address); !checked) {
    return checked;
  }
  // A copy: changes to it count only once update() is given it, so the early returns leave the
  // store alone.
  auto camera = store_.camera(address);
  if (number && camera.presets.count(*number) == 0) {
    return Outcome::error(Outcome::not_found, "camera " + std::to_string(address) +
                                                  " has no preset " + std::to_string(*number));
  }
  for (const auto& [other, preset] : camera.presets) {
    // A preset may keep its own name when stored again; an empty name is not compared.
    if (!name.empty() && preset.name == name && (!number || other != *number)) {
      return Outcome::error(Outcome::conflict, "camera " + std::to_string(address) +
                                                   " already has a preset named " + name);
    }
  }
  int chosen = number.value_or(0);
  // With 1 and 2 taken this picks 3, if assignable_preset() allows it. A number already given
  // skips the loop.
  for (int candidate = 1; chosen == 0 && candidate <= 255; ++candidate) {
    if (assignable_preset(candidate) && camera.presets.count(candidate) == 0) {
      chosen = candidate;
    }
  }
  if (chosen == 0) {
    return Outcome::error(Outcome::conflict,
                          "camera " + std::to_string(address) + " has no free preset left");
  }
  if (const auto failed = call(address, LineCall::preset_input, chosen)) {
    return failure(*failed);
  }
  model_.preset(address, pelco::EXT_SET_PRESET, chosen);
  stored = Preset{chosen, name.empty() ? "Preset " + std::to_string(chosen) : name};
  camera.presets[chosen] = stored;
  // The camera already holds the preset here, so a store that throws is reported as its own kind
  // of failure instead of a line fault.
  try {
    store_.update(address, camera);
  } catch (const std::exception& error) {
    return Outcome::error(Outcome::failed,
                          std::string("preset stored on the camera, but ") + error.what());
  }
  return {};
}

// Goes only to presets the store knows. The recorded drive, the deadline and moved_ stay
// untouched, so a goto alone does not make stop_moved() stop the camera.
Outcome Service::goto_preset(int address, int number) {
  const std::lock_guard hold(lock_);
  if (auto checked = check(address); !checked) {
    return checked;
  }
  if (store_.camera(address).presets.count(number) == 0) {
    return Outcome::error(Outcome::not_found, "camera " + std::to_string(address) +
                                                  " has no preset " + std::to_string(number));
  }
  if (const auto failed = call(address, LineCall::preset_move, number)) {
    return failure(*failed);
  }
  model_.preset(address, pelco::EXT_GO_TO_PRESET, number);
  return {};
}

Outcome Service::remove_preset(int address, int number) {
  const std::lock_guard hold(lock_);
  if (auto checked = check(address); !checked) {
    return checked;
  }
  auto camera = store_.camera(address);
  // Erased from the copy first, which also tells whether it existed; the store changes only after
  // the camera has cleared it.
  if (camera.presets.erase(number) == 0) {
    return Outcome::error(Outcome::not_found, "camera " + std::to_string(address) +
                                                  " has no preset " + std::to_string(number));
  }
  if (const auto failed = call(address, LineCall::preset_clear, number)) {
    return failure(*failed);
  }
  model_.preset(address, pelco::EXT_CLEAR_PRESET, number);
  try {
    store_.update(address, camera);
  } catch (const std::exception& error) {
    return Outcome::error(Outcome::failed,
                          std::string("preset cleared on the camera, but ") + error.what());
  }
  return {};
}

// Home is an ordinary preset on the camera under HOME_PRESET. The store keeps just a flag for it,
// so it is not added to the listed presets.
Outcome Service::set_home(int address) {
  const std::lock_guard hold(lock_);
  if (auto checked = check(address); !checked) {
    return checked;
  }
  if (const auto failed = call(address, LineCall::preset_input, HOME_PRESET)) {
    return failure(*failed);
  }
  model_.preset(address, pelco::EXT_SET_PRESET, HOME_PRESET);
  auto camera = store_.camera(address);
  camera.home_set = true;
  try {
    store_.update(address, camera);
  } catch (const std::exception& error) {
    return Outcome::error(Outcome::failed,
                          std::string("home stored on the camera, but ") + error.what());
  }
  return {};
}

Outcome Service::goto_home(int address) {
  const std::lock_guard hold(lock_);
  if (auto checked = check(address); !checked) {
    return checked;
  }
  if (!store_.camera(address).home_set) {
    return Outcome::error(Outcome::not_found,
                          "camera " + std::to_string(address) + " has no home position set");
  }
  if (const auto failed = call(address, LineCall::preset_move, HOME_PRESET)) {
    return failure(*failed);
  }
  model_.preset(address, pelco::EXT_GO_TO_PRESET, HOME_PRESET);
  return {};
}

Outcome Service::aux(int address, int output, bool on) {
  if (output < 1 || output > 255) {
    return Outcome::error(Outcome::bad_argument, "auxiliary outputs are 1 to 255");
  }
  const std::lock_guard hold(lock_);
  if (auto checked = check(address); !checked) {
    return checked;
  }
  // Outputs count from 1 here and from 0 in the line call: 1 goes out as 0 and 255 as 254.
  if (const auto failed = call(address, LineCall::aux, output - 1, on ? 1 : 0)) {
    return failure(*failed);
  }
  return {};
}

CameraStatus Service::status(int address) {
  CameraStatus status;
  {
    // Drive and line state are read under one lock so that they belong together; the position is
    // read afterwards and may be slightly newer.
    const std::lock_guard hold(lock_);
    status.drive = states_[address].drive;
    status.line_up = line_ != nullptr;
    status.line_fault = line_fault_;
  }
  status.position = model_.position(address);
  return status;
}

void Service::stop_moved() {
  const std::lock_guard hold(lock_);
  for (const int address : moved_) {
    // Tested on each turn, because a failed stop can lose the line halfway through the list.
    if (!line_) {
      log_line("camera " + std::to_string(address) + ": not stopped, line " + line_name_ +
               " is down");
      continue;
    }
    // A full stop leaves no motion, so settle() adds nothing to moved_ while this loop walks it.
    const auto stopped = full_stop(address);
    log_line("camera " + std::to_string(address) +
             (stopped ? ": stopped" : ": stop failed: " + stopped.message));
  }
}

void Service::stop_all(std::chrono::steady_clock::time_point /*deadline*/) { stop_moved(); }

}  // namespace ptzd
