// The receiving end of the line: framer, decoder and one simulated camera
// per address, with the words and JSON that ptzcam and ptzctl --simulate
// print.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "camera.hpp"
#include "decoder.hpp"
#include "framer.hpp"
#include "interleave.hpp"

namespace pelco {

// Members in the order they were added, as the lines are read by people.
using Json = nlohmann::ordered_json;

struct MonitorEvent {
  const FramerEvent& raw;
  double time = 0.0;
  // For a frame with a good checksum: what it says and the camera after it.
  const Decoded* decoded = nullptr;
  const CameraState* camera = nullptr;
};

// What crossed the line, counted as an engineer reads it.
struct LineCounts {
  std::array<std::uint64_t, 256> frames{};  // good frames, by address
  std::uint64_t damaged_frames = 0;         // seven bytes from a sync byte, bad checksum
  std::uint64_t cut_frames = 0;             // a frame cut short by a sync byte or the end
  std::uint64_t noise_bytes = 0;            // bytes outside any frame
  std::uint64_t noise_runs = 0;             // unbroken runs of them
  std::uint64_t interleaved_frames = 0;     // frames with another's bytes mixed in

  [[nodiscard]] std::uint64_t total_frames() const;
};

class Monitor {
 public:
  using Sink = std::function<void(const MonitorEvent&)>;

  explicit Monitor(Sink sink);
  // Two frames found mixed together, at time `t`: a second writer.
  using InterleavingSink = std::function<void(const Interleaving&, double t)>;
  void on_interleaving(InterleavingSink sink) { interleaving_sink_ = std::move(sink); }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Bytes that arrived at time `t` (seconds, the caller's clock).
  void feed(std::span<const std::uint8_t> bytes, double t);
  // A stream with no times of its own: each event's time is when its last
  // byte would have arrived at `baud` (ten bits a byte, 8N1).
  void time_by_line_speed(unsigned baud);
  // The line is quiet at time `t`: a run of noise ends here.
  void quiet(double t);
  // End of the stream at time `t`: a partial frame is cut, the cameras are
  // moved on to `t`.
  void finish(double t);
  // Moves every camera on to time `t` with nothing received.
  void advance(double t);

  [[nodiscard]] const Bus& bus() const { return bus_; }
  [[nodiscard]] const LineCounts& counts() const { return counts_; }
  [[nodiscard]] const InterleaveFinder& interleavings() const { return finder_; }
  // Good frames by address, for the addresses that had any.
  [[nodiscard]] std::map<int, std::uint64_t> frames() const;

 private:
  void on_event(const FramerEvent& event);
  void on_interleaved(const Interleaving& found);

  Sink sink_;
  InterleavingSink interleaving_sink_;
  Framer framer_;
  InterleaveFinder finder_;
  Bus bus_;
  Decoded decoded_;
  double now_ = 0.0;
  double seconds_per_byte_ = 0.0;
  LineCounts counts_;
};

// One line per event: "   0.512  cam 1    FF 01 00 24 24 24 6D  pan left 0x24, zoom tele".
[[nodiscard]] std::string event_line(const MonitorEvent& event);
// Seconds to three decimals, right-aligned in `width` ("%*.3f" without
// printf, rounding half away from zero as the JSON does).
void append_seconds(std::string& out, double t, std::size_t width);
// The same line without its time column, appended to `out`.
void append_event_text(std::string& out, const MonitorEvent& event);
// The camera in words, on one line.
[[nodiscard]] std::string camera_line(int address, const CameraState& camera);

[[nodiscard]] Json decoded_json(const Decoded& decoded);
[[nodiscard]] Json camera_json(const CameraState& camera);
// {"event":"frame"|"damaged_frame"|"cut_frame"|"noise", ...}
[[nodiscard]] Json event_json(const MonitorEvent& event);
// Writes the same object as event_json straight into text, one line (no
// newline): a monitor may print millions of them, and building each as a
// tree first costs more than the rest of the monitor together. It keeps
// each camera's presets written out until they change.
class EventJsonWriter {
 public:
  void append(std::string& out, const MonitorEvent& event);

 private:
  struct Cached {
    bool valid = false;
    std::uint64_t revision = 0;
    std::string text;
  };
  static std::string presets_json(const CameraState& camera);
  const std::string& presets_of(int address, const CameraState& camera);

  std::array<Cached, 256> presets_{};
  std::vector<char> line_;
};
// {"event":"summary","frames":{"1":3},"damaged_frames":0,...,"cameras":{...}}
[[nodiscard]] Json summary_json(const Monitor& monitor);
[[nodiscard]] std::string summary_text(const Monitor& monitor);

}  // namespace pelco
