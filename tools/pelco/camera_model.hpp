// A simulated Pelco D camera: where it points and what its lens does, moved
// on by the time the caller gives, so it can be driven by a clock or by a
// test.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "pelco/decoder.hpp"

namespace pelco {

// Angles in degrees: pan 0 to 360 (wrapping), tilt -90 (down) to +90 (up).
// Lens positions in percent: zoom 0 (wide) to 100 (tele), focus 0 (near) to
// 100 (far), iris 0 (closed) to 100 (open).
struct Position {
  double pan = 0.0;
  double tilt = 0.0;
  double zoom = 0.0;
  double focus = 50.0;
  double iris = 50.0;

  friend bool operator==(const Position&, const Position&) = default;
};

inline constexpr double TILT_MIN = -90.0;
inline constexpr double TILT_MAX = 90.0;
inline constexpr double LENS_MAX = 100.0;
// Auto scan and a running pattern sweep the camera round at these rates.
inline constexpr double AUTO_SCAN_RATE = 20.0;  // degrees per second
inline constexpr double PATTERN_RATE = 10.0;

// Rates for a speed byte: degrees per second, growing with the byte
// (0x00 holds still, 0x3F is the fastest ordinary speed, turbo beats it).
[[nodiscard]] double pan_rate(std::uint8_t speed);
// A pan angle brought into [0, 360).
[[nodiscard]] double wrap_pan(double pan);
// A zoom, focus or iris position held within 0 to LENS_MAX.
[[nodiscard]] double clamp_lens(double value);
[[nodiscard]] double tilt_rate(std::uint8_t speed);
// Percent per second for the camera's zoom or focus speed setting (0 to 3).
[[nodiscard]] double lens_rate(int speed_setting);
inline constexpr double IRIS_RATE = 20.0;

// Where a set-position command sends the camera, axis by axis; it goes
// there at its top speed and the target is dropped on arrival.
struct Targets {
  std::optional<double> pan;
  std::optional<double> tilt;
  std::optional<double> zoom;

  [[nodiscard]] bool any() const { return pan || tilt || zoom; }
  friend bool operator==(const Targets&, const Targets&) = default;
};

// How fast a dome goes to a position: its fastest ordinary speeds.
[[nodiscard]] double position_pan_rate();
[[nodiscard]] double position_tilt_rate();
[[nodiscard]] double position_zoom_rate();

struct CameraState {
  Position position;
  Targets targets;
  Motion motion;        // what the last standard command holds
  int zoom_speed = 1;   // 0 to 3
  int focus_speed = 1;  // 0 to 3
  bool power = true;
  bool auto_scan = false;
  std::optional<int> pattern;    // the running pattern
  std::optional<int> recording;  // the pattern being recorded
  std::map<int, Position> presets;
  std::uint64_t presets_revision = 0;  // counts every change to `presets`
  std::set<int> aux;                   // auxiliary outputs that are on
  std::uint64_t aux_revision = 0;      // counts every change to `aux`
  std::uint64_t frames = 0;
  double time = 0.0;  // seconds, of the last update
  std::string note;   // what the last frame did beyond moving
};

class CameraModel {
 public:
  // Moves the camera on to time `t` (seconds, the caller's clock). Time never
  // runs backwards: an earlier `t` leaves the camera as it is.
  void advance(double t);
  // Moves on to `t`, then acts on the command.
  void apply(const Decoded& command, double t);

  [[nodiscard]] const CameraState& state() const { return state_; }

 private:
  void apply_standard(const Decoded& command);
  void apply_extended(const Decoded& command);
  // A set-position command or a dome's reply; false for any other command.
  bool apply_position(const Decoded& command);
  void seek(double dt);
  void stop_all();
  // A scan or a pattern ended by a standard command, with its note.
  void end_sweep();
  // The note: `before`, the number, `after`, in the note's own storage.
  void note(const char* before, int number, const char* after = "");

  CameraState state_;
  // Nodes of a preset or an aux taken out, kept for the next one put in, so
  // a camera that stores and clears all day allocates nothing.
  std::map<int, Position>::node_type spare_preset_;
  std::set<int>::node_type spare_aux_;
};

// Every camera on the line, by address.
class Bus {
 public:
  Bus() = default;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus() = default;

  // A frame's address is a byte; the map's nodes stay where they are, so
  // each camera is found again without a search.
  CameraModel& camera(int address) {
    if (address < 0 || address >= static_cast<int>(found_.size())) {
      return cameras_[address];
    }
    CameraModel*& found = found_[static_cast<std::size_t>(address)];
    if (found == nullptr) {
      found = &cameras_[address];
    }
    return *found;
  }
  // A frame's address, found without the range check.
  CameraModel& camera(std::uint8_t address) {
    CameraModel*& found = found_[address];
    if (found == nullptr) [[unlikely]] {
      found = &cameras_[address];
    }
    return *found;
  }
  void apply(const Decoded& command, double t) { camera(command.address).apply(command, t); }
  void advance(double t);

  [[nodiscard]] const std::map<int, CameraModel>& cameras() const { return cameras_; }

 private:
  std::map<int, CameraModel> cameras_;
  std::array<CameraModel*, 256> found_{};
};

}  // namespace pelco
