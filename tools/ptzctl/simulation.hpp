// A camera on a fresh pseudo-terminal, inside ptzctl: the host opens and
// configures the line as it would a real one, and after every call the
// camera model says what crossed it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/pty.hpp"
#include "pelco/monitor_text.hpp"

namespace ptzctl {

class Simulation {
 public:
  // The camera moves by the wall clock, whatever drives it; its clock
  // starts with the first byte on the line.
  Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;
  ~Simulation() = default;

  [[nodiscard]] const std::string& path() const { return pty_.path; }

  // Takes what the module wrote on `port_fd` since the last collect, and
  // returns a line per frame the camera decoded (or bytes it could not).
  [[nodiscard]] std::vector<std::string> collect(int port_fd);
  // Moves the cameras on to now (for the keyboard mode's screen).
  void tick();

  [[nodiscard]] const pelco::Monitor& monitor() const { return *monitor_; }
  // One line per camera that has had a frame: its state in words.
  [[nodiscard]] std::vector<std::string> camera_lines() const;
  // The camera at `address`, once a frame has reached it.
  [[nodiscard]] const pelco::CameraState* camera(int address) const;

 private:
  [[nodiscard]] double now() const;

  std::optional<std::chrono::steady_clock::time_point> start_;
  line::Pty pty_;
  std::vector<std::string> lines_;
  std::unique_ptr<pelco::Monitor> monitor_;
};

// A picture of where the camera points, a line each: pan as a dial (0 at
// the top, 90 to the right), tilt on a scale from +90 to -90 beside it, and
// zoom, focus and iris as bars below.
[[nodiscard]] std::vector<std::string> camera_picture(const pelco::Position& position);

inline constexpr int DIAL_ROWS = 9;
inline constexpr int DIAL_COLUMNS = 23;
// Where the tilt scale stands in the picture's dial lines.
inline constexpr int TILT_COLUMN = DIAL_COLUMNS + 6;
// The bars' lines follow the dial's: "zoom  [####......]  40%".
inline constexpr int BAR_WIDTH = 20;

}  // namespace ptzctl
