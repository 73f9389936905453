#include "pelco/camera_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "pelco/format.hpp"
#include "pelco/position.hpp"

namespace pelco {
namespace {

constexpr double DEGREES_PER_SPEED_STEP = 1.5;
constexpr double TURBO_RATE = 150.0;
constexpr double FULL_TURN = 360.0;
constexpr int LENS_SPEED_MAX = 3;

// The rates by speed byte, worked out once: advance() runs for every frame.
constexpr std::array<double, 256> rates(bool pan) {
  std::array<double, 256> table{};
  for (std::size_t speed = 0; speed < table.size(); ++speed) {
    const auto byte = static_cast<std::uint8_t>(speed);
    table[speed] = pan && is_turbo(byte)
                       ? TURBO_RATE
                       : DEGREES_PER_SPEED_STEP * std::min<double>(byte, SPEED_MAX);
  }
  return table;
}
constexpr std::array<double, 256> PAN_RATES = rates(true);
constexpr std::array<double, 256> TILT_RATES = rates(false);
constexpr std::array<double, LENS_SPEED_MAX + 1> LENS_RATES{10.0, 20.0, 30.0, 40.0};

// A limit the compiler may not look into. Knowing the limit, it turns the
// maximum below into a branch (at the limit the minimum is skipped), and
// a tilt or a lens driven to its end makes that branch random.
double opaque(double limit) {
  asm("" : "+r"(limit));
  return limit;
}

// std::clamp's result for the finite positions here, written so that it
// compiles to the processor's maximum and minimum: std::clamp keeps a
// branch for the NaN and -0.0 it must pass through.
double within(double value, double low, double high) {
  low = opaque(low);
  value = value > low ? value : low;
  return value < high ? value : high;
}

// Out of [0, 360): seldom, so kept out of advance()'s way.
[[gnu::noinline]] double wrap_pan_around(double pan) {
  double wrapped = std::fmod(pan, FULL_TURN);
  if (wrapped < 0.0) {
    wrapped += FULL_TURN;
  }
  return wrapped;
}

}  // namespace

double wrap_pan(double pan) {
  if (pan >= 0.0 && pan < FULL_TURN) [[likely]] {
    return pan;
  }
  return wrap_pan_around(pan);
}

double clamp_lens(double value) { return std::clamp(value, 0.0, LENS_MAX); }

double pan_rate(std::uint8_t speed) { return PAN_RATES[speed]; }

double tilt_rate(std::uint8_t speed) { return TILT_RATES[speed]; }

double position_pan_rate() { return pan_rate(SPEED_MAX); }
double position_tilt_rate() { return tilt_rate(SPEED_MAX); }
double position_zoom_rate() { return lens_rate(LENS_SPEED_MAX); }

double lens_rate(int speed_setting) {
  return LENS_RATES[static_cast<std::size_t>(std::clamp(speed_setting, 0, LENS_SPEED_MAX))];
}

void CameraModel::advance(double t) {
  const double dt = t - state_.time;
  if (!(dt > 0.0)) {
    return;
  }
  state_.time = t;
  Position& p = state_.position;
  const Motion& m = state_.motion;
  // Every axis moves by its direction (-1, 0, +1) times its rate: a still
  // axis adds zero and stays where it is, within its range. No branch on
  // what the camera does, which on a busy line changes at random with
  // every frame.
  double pan_speed = m.pan * pan_rate(m.pan_speed);
  pan_speed = state_.pattern ? PATTERN_RATE : pan_speed;
  pan_speed = state_.auto_scan ? AUTO_SCAN_RATE : pan_speed;
  p.pan = wrap_pan(p.pan + pan_speed * dt);
  p.tilt = within(p.tilt + m.tilt * tilt_rate(m.tilt_speed) * dt, TILT_MIN, TILT_MAX);
  // The speed settings are kept within 0 to 3 where they are set, so the
  // table is read without lens_rate()'s clamp.
  const double zoom_rate = LENS_RATES[static_cast<std::size_t>(state_.zoom_speed)];
  const double focus_rate = LENS_RATES[static_cast<std::size_t>(state_.focus_speed)];
  p.zoom = within(p.zoom + m.zoom * zoom_rate * dt, 0.0, LENS_MAX);
  p.focus = within(p.focus + m.focus * focus_rate * dt, 0.0, LENS_MAX);
  p.iris = within(p.iris + m.iris * IRIS_RATE * dt, 0.0, LENS_MAX);
  if (state_.targets.any()) [[unlikely]] {
    seek(dt);
  }
}

namespace {

// Moves `value` toward `target` by at most `step`; true on arrival.
bool step_toward(double& value, double target, double step) {
  const double left = target - value;
  if (std::fabs(left) <= step) {
    value = target;
    return true;
  }
  value += left > 0.0 ? step : -step;
  return false;
}

}  // namespace

[[gnu::noinline]] void CameraModel::seek(double dt) {
  Position& p = state_.position;
  Targets& targets = state_.targets;
  if (targets.pan) {
    // The short way round.
    double left = std::remainder(*targets.pan - p.pan, FULL_TURN);
    const double step = position_pan_rate() * dt;
    if (std::fabs(left) <= step) {
      p.pan = *targets.pan;
      targets.pan.reset();
    } else {
      left = left > 0.0 ? step : -step;
      p.pan = wrap_pan(p.pan + left);
    }
  }
  if (targets.tilt && step_toward(p.tilt, *targets.tilt, position_tilt_rate() * dt)) {
    targets.tilt.reset();
  }
  if (targets.zoom && step_toward(p.zoom, *targets.zoom, position_zoom_rate() * dt)) {
    targets.zoom.reset();
  }
}

bool CameraModel::apply_position(const Decoded& command) {
  const std::uint8_t code = command.ext_command;
  const auto set = set_axis(code);
  const auto reply = reply_axis(code);
  if (!set && !reply) {
    if (const auto asked = query_axis(code)) {
      state_.note = std::string("asked for its ") + axis_name(*asked) + " position";
      return true;
    }
    return false;
  }
  const auto word = static_cast<std::uint16_t>((command.ext_data1 << 8) | command.ext_data2);
  const Axis axis = set ? *set : *reply;
  double value = 0.0;
  switch (axis) {
    case Axis::pan:
      value = pan_degrees(word);
      break;
    case Axis::tilt:
      value = tilt_degrees(word);
      break;
    case Axis::zoom:
      value = zoom_fraction(word) * LENS_MAX;
      break;
  }
  if (reply) {
    // The dome says where it is: a monitor between a controller and a real
    // dome shows it there.
    (axis == Axis::pan ? state_.position.pan
                       : (axis == Axis::tilt ? state_.position.tilt : state_.position.zoom)) =
        value;
    state_.note = std::string("says its ") + axis_name(axis) + " position";
    return true;
  }
  // A position ends a scan, a pattern and the movement of its axes.
  state_.auto_scan = false;
  state_.pattern.reset();
  if (axis == Axis::zoom) {
    state_.motion.zoom = 0;
    state_.targets.zoom = value;
  } else {
    state_.motion.pan = 0;
    state_.motion.tilt = 0;
    (axis == Axis::pan ? state_.targets.pan : state_.targets.tilt) = value;
  }
  state_.note = std::string("going to its ") + axis_name(axis) + " position";
  return true;
}

// Flattened: advance() and a standard command taken in whole, as the
// monitor calls this for every frame on the line. What few frames need
// (seek(), end_sweep(), an extended command with its notes) stays out of
// line: inlined, it made every frame save six registers and make room
// for the notes on the stack.
[[gnu::flatten]] void CameraModel::apply(const Decoded& command, double t) {
  advance(t);
  ++state_.frames;
  state_.note.clear();
  if (command.extended) {
    apply_extended(command);
  } else {
    apply_standard(command);
  }
}

void CameraModel::note(const char* before, int number, const char* after) {
  // Put together on the stack and stored in one go: a busy line stores a
  // note for every preset and aux frame. Not cleared first: only the bytes
  // written are stored, and clearing all of them cost more than the rest.
  char text[64 + NUMBER_ROOM];
  const std::size_t before_size = std::strlen(before);
  const std::size_t after_size = std::strlen(after);
  if (before_size + after_size > sizeof text - NUMBER_ROOM) [[unlikely]] {
    state_.note = before;
    append_decimal(state_.note, number);
    state_.note += after;
    return;
  }
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): stored by its length
  std::memcpy(text, before, before_size);
  char* const end = put_decimal(text + before_size, number);
  std::memcpy(end, after, after_size);
  state_.note.assign(text, static_cast<std::size_t>(end - text) + after_size);
}

[[gnu::noinline]] void CameraModel::end_sweep() {
  if (state_.auto_scan) {
    state_.note = "auto scan ended";
  } else {
    note("pattern ", *state_.pattern, " ended");
  }
  state_.auto_scan = false;
  state_.pattern.reset();
}

void CameraModel::stop_all() {
  state_.motion = Motion{};
  state_.targets = Targets{};
  state_.auto_scan = false;
  state_.pattern.reset();
}

void CameraModel::apply_standard(const Decoded& command) {
  // A standard command says everything the keyboard holds: what it leaves
  // out stops.
  const Motion& m = command.motion;
  // Worked out without branches (| rather than ||): what a busy line's
  // frames ask changes at random. Only a camera in a scan or a pattern,
  // seldom, takes a branch here.
  const bool pan_or_tilt = (m.pan | m.tilt) != 0;
  const bool lens = (m.zoom | m.focus | m.iris) != 0;
  // NOLINTBEGIN(readability-implicit-bool-conversion)
  const bool switches =
      (command.camera != Switch::UNCHANGED) | (command.auto_scan != Switch::UNCHANGED);
  // A movement or a stop takes the camera out of its scan or pattern.
  const bool ends_sweep = pan_or_tilt | !(lens | switches);
  // NOLINTEND(readability-implicit-bool-conversion)
  // A movement takes over from a set position on its axes; a stop does
  // not: hosts send one before the position.
  if (state_.targets.any()) [[unlikely]] {
    if (pan_or_tilt) {
      state_.targets.pan.reset();
      state_.targets.tilt.reset();
    }
    if (m.zoom != 0) {
      state_.targets.zoom.reset();
    }
  }
  if ((state_.auto_scan || state_.pattern) && ends_sweep) [[unlikely]] {
    end_sweep();
  }
  // Field by field: the decoder has just written them one by one, and a
  // wide load across those writes waits for all of them to reach memory.
  Motion& held = state_.motion;
  held.pan = m.pan;
  held.tilt = m.tilt;
  held.zoom = m.zoom;
  held.focus = m.focus;
  held.iris = m.iris;
  held.pan_speed = m.pan_speed;
  held.tilt_speed = m.tilt_speed;
  state_.power = command.camera == Switch::UNCHANGED ? state_.power : command.camera == Switch::ON;
  if (command.auto_scan == Switch::ON) {
    state_.auto_scan = true;
    state_.pattern.reset();
  } else if (command.auto_scan == Switch::OFF) {
    state_.auto_scan = false;
  }
}

[[gnu::noinline, gnu::flatten]] void CameraModel::apply_extended(const Decoded& command) {
  const int number = command.ext_data2;
  if (command.ext_command >= EXT_SET_PAN_POSITION && command.ext_command <= EXT_REPLY_ZOOM &&
      apply_position(command)) {
    return;
  }
  switch (command.ext_command) {
    case EXT_SET_PRESET: {
      const auto found = state_.presets.find(number);
      if (found != state_.presets.end()) {
        found->second = state_.position;
      } else if (spare_preset_) {
        spare_preset_.key() = number;
        spare_preset_.mapped() = state_.position;
        state_.presets.insert(std::move(spare_preset_));
      } else {
        state_.presets.emplace(number, state_.position);
      }
      ++state_.presets_revision;
      note("preset ", number, " stored");
      break;
    }
    case EXT_CLEAR_PRESET:
      if (state_.presets.contains(number)) {
        spare_preset_ = state_.presets.extract(number);
        ++state_.presets_revision;
        note("preset ", number, " cleared");
      } else {
        note("preset ", number, " was not stored");
      }
      break;
    case EXT_GO_TO_PRESET: {
      const auto found = state_.presets.find(number);
      if (found == state_.presets.end()) {
        note("preset ", number, " is not stored");
        break;
      }
      stop_all();
      state_.position = found->second;
      note("at preset ", number);
      break;
    }
    case EXT_SET_AUX:
      if (!state_.aux.contains(number)) {
        if (spare_aux_) {
          spare_aux_.value() = number;
          state_.aux.insert(std::move(spare_aux_));
        } else {
          state_.aux.insert(number);
        }
        ++state_.aux_revision;
      }
      note("aux ", number, " on");
      break;
    case EXT_CLEAR_AUX:
      if (state_.aux.contains(number)) {
        spare_aux_ = state_.aux.extract(number);
        ++state_.aux_revision;
      }
      note("aux ", number, " off");
      break;
    case EXT_PATTERN_START:
      state_.recording = number;
      note("recording pattern ", number);
      break;
    case EXT_PATTERN_STOP:
      state_.recording.reset();
      note("pattern ", number, " recorded");
      break;
    case EXT_RUN_PATTERN:
      stop_all();
      state_.pattern = number;
      note("running pattern ", number);
      break;
    case EXT_ZOOM_SPEED:
      state_.zoom_speed = std::clamp(number, 0, LENS_SPEED_MAX);
      break;
    case EXT_FOCUS_SPEED:
      state_.focus_speed = std::clamp(number, 0, LENS_SPEED_MAX);
      break;
    case EXT_REMOTE_RESET:
      stop_all();
      state_.recording.reset();
      state_.note = "reset";
      break;
    case EXT_RESET_DEFAULTS: {
      const Position position = state_.position;
      const std::uint64_t frames = state_.frames;
      const double time = state_.time;
      const std::uint64_t revision = state_.presets_revision;
      const std::uint64_t aux_revision = state_.aux_revision;
      state_ = CameraState{};
      state_.presets_revision = revision + 1;
      state_.aux_revision = aux_revision + 1;
      state_.position = position;
      state_.frames = frames;
      state_.time = time;
      state_.note = "defaults restored";
      break;
    }
    default:
      state_.note = "not simulated";
      break;
  }
}

void Bus::advance(double t) {
  for (auto& [address, camera] : cameras_) {
    camera.advance(t);
  }
}

}  // namespace pelco
