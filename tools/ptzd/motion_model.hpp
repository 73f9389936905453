// Where ptzd thinks each camera points. Pelco D cameras answer nothing, so
// the position is an estimate: the camera model of tools/pelco, fed the
// motion ptzd last commanded and the clock.
#pragma once

#include <chrono>
#include <map>
#include <mutex>

#include "camera.hpp"

namespace ptzd {

// What one camera was last told to do: each axis -1, 0 or +1.
struct Drive {
  int pan = 0;
  int tilt = 0;
  int zoom = 0;
  int focus = 0;
  int iris = 0;
  int speed = 50;  // 0 to 100, the module's scale

  [[nodiscard]] bool pan_tilt() const { return pan != 0 || tilt != 0; }
  [[nodiscard]] bool lens() const { return zoom != 0 || focus != 0 || iris != 0; }
  [[nodiscard]] bool any() const { return pan_tilt() || lens(); }
};

// The speed byte the module sends for a speed on its 0 to 100 scale.
[[nodiscard]] std::uint8_t speed_byte(int speed);

class MotionModel {
 public:
  MotionModel();
  void drive(int address, const Drive& drive);
  void preset(int address, std::uint8_t extended_command, int number);
  [[nodiscard]] pelco::Position position(int address);

 private:
  [[nodiscard]] double now() const;

  std::chrono::steady_clock::time_point start_;
  std::mutex lock_;
  std::map<int, pelco::Camera> cameras_;
};

}  // namespace ptzd
