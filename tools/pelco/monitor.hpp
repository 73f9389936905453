// The receiving end of the line: framer, decoder and one simulated camera
// per address, with the words and JSON that ptzcam and ptzctl --simulate
// print.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "camera.hpp"
#include "decoder.hpp"
#include "framer.hpp"
#include "json.hpp"

namespace pelco {

struct MonitorEvent {
  const FramerEvent& raw;
  double time = 0.0;
  // For a frame with a good checksum: what it says and the camera after it.
  const Decoded* decoded = nullptr;
  const CameraState* camera = nullptr;
};

class Monitor {
 public:
  using Sink = std::function<void(const MonitorEvent&)>;

  explicit Monitor(Sink sink);
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Bytes that arrived at time `t` (seconds, the caller's clock).
  void feed(std::span<const std::uint8_t> bytes, double t);
  // End of the stream at time `t`: a partial frame is skipped, the cameras
  // are moved on to `t`.
  void finish(double t);
  // Moves every camera on to time `t` with nothing received.
  void advance(double t);

  [[nodiscard]] const Bus& bus() const { return bus_; }
  [[nodiscard]] const std::map<int, std::uint64_t>& frames() const { return frames_; }
  [[nodiscard]] std::uint64_t bad_frames() const { return bad_frames_; }
  [[nodiscard]] std::uint64_t skipped_bytes() const { return skipped_bytes_; }

 private:
  void on_event(const FramerEvent& event);

  Sink sink_;
  Framer framer_;
  Bus bus_;
  double now_ = 0.0;
  std::map<int, std::uint64_t> frames_;
  std::uint64_t bad_frames_ = 0;
  std::uint64_t skipped_bytes_ = 0;
};

// One line per event: "   0.512  cam 1  FF 01 00 24 24 24 6D  pan left 0x24, zoom tele".
[[nodiscard]] std::string event_line(const MonitorEvent& event);
// The camera in words, on one line.
[[nodiscard]] std::string camera_line(int address, const CameraState& camera);

[[nodiscard]] json::Value decoded_json(const Decoded& decoded);
[[nodiscard]] json::Value camera_json(const CameraState& camera);
// {"event":"frame"|"bad_frame"|"skipped", ...}
[[nodiscard]] json::Value event_json(const MonitorEvent& event);
// {"event":"summary","frames":{"1":3},"bad_frames":0,"skipped_bytes":0,"cameras":{...}}
[[nodiscard]] json::Value summary_json(const Monitor& monitor);
[[nodiscard]] std::string summary_text(const Monitor& monitor);

}  // namespace pelco
