#include "motion_model.hpp"

#include "decoder.hpp"
#include "framer.hpp"

namespace ptzd {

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

void MotionModel::drive(int address, const Drive& drive) {
  // The standard frame that says all of `drive` at once.
  unsigned cmd1 = 0;
  unsigned cmd2 = 0;
  cmd2 |= drive.pan > 0 ? 0x02U : drive.pan < 0 ? 0x04U : 0U;
  cmd2 |= drive.tilt > 0 ? 0x08U : drive.tilt < 0 ? 0x10U : 0U;
  cmd2 |= drive.zoom > 0 ? 0x20U : drive.zoom < 0 ? 0x40U : 0U;
  cmd2 |= drive.focus > 0 ? 0x80U : 0U;
  cmd1 |= drive.focus < 0 ? 0x01U : 0U;
  cmd1 |= drive.iris > 0 ? 0x02U : drive.iris < 0 ? 0x04U : 0U;
  const std::uint8_t speed = speed_byte(drive.speed);
  const auto frame = pelco::make_frame(
      static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(cmd1),
      static_cast<std::uint8_t>(cmd2), drive.pan != 0 ? speed : 0, drive.tilt != 0 ? speed : 0);
  const std::lock_guard hold(lock_);
  cameras_[address].apply(pelco::decode(frame), now());
}

void MotionModel::preset(int address, std::uint8_t extended_command, int number) {
  const auto frame = pelco::make_frame(static_cast<std::uint8_t>(address), 0, extended_command, 0,
                                       static_cast<std::uint8_t>(number));
  const std::lock_guard hold(lock_);
  cameras_[address].apply(pelco::decode(frame), now());
}

pelco::Position MotionModel::position(int address) {
  const std::lock_guard hold(lock_);
  auto& camera = cameras_[address];
  camera.advance(now());
  return camera.state().position;
}

}  // namespace ptzd
