/*
 * Estimates where cameras point by turning commands and position answers into Pelco D frames,
 * decoding them and applying them to one camera model per address. Calls that touch a model take
 * lock_ first and read the clock while holding it, so the times a model is given never run
 * backwards, even with several threads. Readers advance the model to the present before they look,
 * as its state may date from the last call. An address not met before gets a fresh model from the
 * map's operator[].
 */
#include "ptzd/motion_model.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pelco/decoder.hpp"
#include "pelco/framer.hpp"
#include "pelco/position.hpp"

namespace ptzd {
namespace {

// The standard frame that says all of `drive` at once: what the camera
// does after the module's frames for it.
pelco::Decoded drive_frame(int address, const Drive& drive) {
  unsigned cmd1 = 0;
  unsigned cmd2 = 0;
  // The sign of a field picks the direction bit and zero sets none, so opposite bits are never set
  // together. Pan 1 with tilt -1 gives 0x02 | 0x10 = 0x12; all fields zero leave both command
  // bytes 0, the Pelco D stop.
  cmd2 |= drive.pan > 0 ? 0x02U : drive.pan < 0 ? 0x04U : 0U;
  cmd2 |= drive.tilt > 0 ? 0x08U : drive.tilt < 0 ? 0x10U : 0U;
  cmd2 |= drive.zoom > 0 ? 0x20U : drive.zoom < 0 ? 0x40U : 0U;
  // Focus has its two directions in different command bytes, unlike the other fields.
  cmd2 |= drive.focus > 0 ? 0x80U : 0U;
  cmd1 |= drive.focus < 0 ? 0x01U : 0U;
  cmd1 |= drive.iris > 0 ? 0x02U : drive.iris < 0 ? 0x04U : 0U;
  const std::uint8_t speed = speed_byte(drive.speed);
  // Pan and tilt share one speed, and an axis that stands still sends 0 for it.
  return pelco::decode(pelco::make_frame(
      static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(cmd1),
      static_cast<std::uint8_t>(cmd2), drive.pan != 0 ? speed : 0, drive.tilt != 0 ? speed : 0));
}

pelco::Decoded preset_frame(int address, std::uint8_t extended_command, int number) {
  return pelco::decode(pelco::make_frame(static_cast<std::uint8_t>(address), 0, extended_command, 0,
                                         static_cast<std::uint8_t>(number)));
}

// The frames that say `position`, counted as the model's camera counts.
std::vector<pelco::Decoded> position_frames(int address, const pelco::Position& position,
                                            bool pan_tilt, bool zoom, bool reply) {
  using pelco::Axis;
  std::vector<pelco::Decoded> frames;
  const auto frame = [&](Axis axis, std::uint16_t word) {
    const auto code = reply ? pelco::reply_command(axis) : pelco::set_command(axis);
    frames.push_back(
        pelco::decode(pelco::position_frame(static_cast<std::uint8_t>(address), code, word)));
  };
  if (pan_tilt) {
    frame(Axis::pan, pelco::pan_word(position.pan));
    frame(Axis::tilt, pelco::tilt_word(position.tilt));
  }
  if (zoom) {
    // zoom_word is given a fraction of LENS_MAX, while pan and tilt go in as they are.
    frame(Axis::zoom, pelco::zoom_word(position.zoom / pelco::LENS_MAX));
  }
  return frames;
}

}  // namespace

std::uint8_t speed_byte(int speed) {
  // The formula below would give 0 for speed 0, so the lowest band is set here.
  if (speed <= 10) {
    return 0x06;
  }
  // The formula would give 60 for 91 to 100, short of the top value, so this band is set apart
  // too.
  if (speed > 90) {
    return pelco::SPEED_MAX;
  }
  // Rounds up to the next ten: 11 and 20 both give 2 * 6 = 12, and 21 gives 18.
  return static_cast<std::uint8_t>(6 * ((speed + 9) / 10));
}

MotionModel::MotionModel() : start_(std::chrono::steady_clock::now()) {}

// Seconds since construction, from the steady clock, so setting the host's time does not disturb
// the estimate.
double MotionModel::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void MotionModel::apply(int address, const LineCommand& command) {
  using Kind = LineCommand::Kind;
  pelco::Decoded frame;
  switch (command.kind) {
    case Kind::drive:
    case Kind::stop:
      frame = drive_frame(address, command.drive);
      break;
    case Kind::preset_go:
      frame = preset_frame(address, pelco::EXT_GO_TO_PRESET, command.number);
      break;
    case Kind::preset_store:
      frame = preset_frame(address, pelco::EXT_SET_PRESET, command.number);
      break;
    case Kind::preset_clear:
      frame = preset_frame(address, pelco::EXT_CLEAR_PRESET, command.number);
      break;
    case Kind::aux:
    case Kind::query:
      return;  // moves nothing
    case Kind::position: {
      // Each axis not given stays where the model has it.
      const std::lock_guard hold(lock_);
      auto& camera = cameras_[address];
      const double at = now();
      // Must come before the read of position, or an axis not given would be filled in from an old
      // place.
      camera.advance(at);
      pelco::Position target = camera.state().position;
      target.pan = command.target.pan.value_or(target.pan);
      // A command counts tilt the other way from the model: 30 becomes -30. The fallback already
      // has the model's sign.
      target.tilt = command.target.tilt ? -*command.target.tilt : target.tilt;
      target.zoom =
          command.target.zoom ? *command.target.zoom * pelco::LENS_MAX / 65535.0 : target.zoom;
      for (const auto& set : position_frames(address, target, command.target.pan_tilt(),
                                             !!command.target.zoom, false)) {
        camera.apply(set, at);
      }
      // Returning here keeps the still empty `frame` from being applied below.
      return;
    }
  }
  const std::lock_guard hold(lock_);
  cameras_[address].apply(frame, now());
}

void MotionModel::heard(int address, const pelco::Position& position) {
  const std::lock_guard hold(lock_);
  auto& camera = cameras_[address];
  const double at = now();
  for (const auto& reply : position_frames(address, position, true, true, true)) {
    camera.apply(reply, at);
  }
}

pelco::Targets MotionModel::targets(int address) {
  const std::lock_guard hold(lock_);
  auto& camera = cameras_[address];
  camera.advance(now());
  return camera.state().targets;
}

std::optional<std::chrono::milliseconds> MotionModel::arrives_in(int address) {
  const std::lock_guard hold(lock_);
  auto& camera = cameras_[address];
  camera.advance(now());
  const auto& at = camera.state().position;
  const auto& targets = camera.state().targets;
  if (!targets.any()) {
    return std::nullopt;
  }
  double seconds = 0.0;
  if (targets.pan) {
    // Takes the short way round the circle: from 350 to 10 is 20 degrees, not 340.
    seconds = std::fabs(std::remainder(*targets.pan - at.pan, 360.0)) / pelco::position_pan_rate();
  }
  if (targets.tilt) {
    // The axes move at once, so the slowest one decides: 2.5 s of pan and 1.2 s of tilt give 2501
    // ms.
    seconds = std::max(seconds, std::fabs(*targets.tilt - at.tilt) / pelco::position_tilt_rate());
  }
  if (targets.zoom) {
    seconds = std::max(seconds, std::fabs(*targets.zoom - at.zoom) / pelco::position_zoom_rate());
  }
  // Rounded up: looked at then, it is there.
  return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)) +
         std::chrono::milliseconds{1};
}

pelco::Position MotionModel::position(int address) {
  const std::lock_guard hold(lock_);
  auto& camera = cameras_[address];
  camera.advance(now());
  return camera.state().position;
}

}  // namespace ptzd
