#include "motion_model.hpp"

#include "decoder.hpp"
#include "framer.hpp"

namespace ptzd {
namespace {

// The standard frame that says all of `drive` at once: what the camera
// does after the module's frames for it.
pelco::Decoded drive_frame(int address, const Drive& drive) {
  unsigned cmd1 = 0;
  unsigned cmd2 = 0;
  cmd2 |= drive.pan > 0 ? 0x02U : drive.pan < 0 ? 0x04U : 0U;
  cmd2 |= drive.tilt > 0 ? 0x08U : drive.tilt < 0 ? 0x10U : 0U;
  cmd2 |= drive.zoom > 0 ? 0x20U : drive.zoom < 0 ? 0x40U : 0U;
  cmd2 |= drive.focus > 0 ? 0x80U : 0U;
  cmd1 |= drive.focus < 0 ? 0x01U : 0U;
  cmd1 |= drive.iris > 0 ? 0x02U : drive.iris < 0 ? 0x04U : 0U;
  const std::uint8_t speed = speed_byte(drive.speed);
  return pelco::decode(pelco::make_frame(
      static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(cmd1),
      static_cast<std::uint8_t>(cmd2), drive.pan != 0 ? speed : 0, drive.tilt != 0 ? speed : 0));
}

pelco::Decoded preset_frame(int address, std::uint8_t extended_command, int number) {
  return pelco::decode(pelco::make_frame(static_cast<std::uint8_t>(address), 0, extended_command, 0,
                                         static_cast<std::uint8_t>(number)));
}

}  // namespace

std::uint8_t speed_byte(int speed) {
  if (speed <= 10) {
    return 0x06;
  }
  if (speed > 90) {
    return pelco::SPEED_MAX;
  }
  return static_cast<std::uint8_t>(6 * ((speed + 9) / 10));
}

MotionModel::MotionModel() : start_(std::chrono::steady_clock::now()) {}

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
      return;  // moves nothing
  }
  const std::lock_guard hold(lock_);
  cameras_[address].apply(frame, now());
}

pelco::Position MotionModel::position(int address) {
  const std::lock_guard hold(lock_);
  auto& camera = cameras_[address];
  camera.advance(now());
  return camera.state().position;
}

}  // namespace ptzd
