// A camera on a fresh pseudo-terminal, inside ptzctl: the host opens and
// configures the line as it would a real one, and after every call the
// camera model says what crossed it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "monitor.hpp"
#include "serial.hpp"

namespace ptzctl {

class Simulation {
 public:
  // With `real_time`, the camera moves by the wall clock (for a person at
  // the keyboard); otherwise only by the script's waits, which makes a run
  // the same every time.
  explicit Simulation(bool real_time);
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  [[nodiscard]] const std::string& path() const { return pty_.path; }

  // Takes what the module wrote on `port_fd` since the last collect, and
  // returns a line per frame the camera decoded (or bytes it could not).
  [[nodiscard]] std::vector<std::string> collect(int port_fd);
  // Script time moves on by a wait.
  void wait(int ms);
  // Moves the cameras on to now (for the keyboard mode's screen).
  void tick();

  [[nodiscard]] const pelco::Monitor& monitor() const { return *monitor_; }
  [[nodiscard]] std::string camera_lines() const;

 private:
  [[nodiscard]] double now() const;

  bool real_time_;
  std::chrono::steady_clock::time_point start_;
  double script_time_ = 0.0;
  pelco::Pty pty_;
  std::vector<std::string> lines_;
  std::unique_ptr<pelco::Monitor> monitor_;
};

}  // namespace ptzctl
