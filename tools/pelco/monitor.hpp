// The receiving end of the line: framer, decoder and one simulated camera
// per address, and the counts of what crossed it. What is printed of it is
// in monitor_text.hpp (words) and event_json.hpp (JSON lines).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "pelco/camera_model.hpp"
#include "pelco/decoder.hpp"
#include "pelco/framer.hpp"
#include "pelco/interleave.hpp"

namespace pelco {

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

  // `sink` hears every event; an empty one, for a caller that shows none,
  // costs nothing a frame.
  explicit Monitor(Sink sink);
  // Two frames found mixed together, at time `t`: a second writer.
  using InterleavingSink = std::function<void(const Interleaving&, double t)>;
  void on_interleaving(InterleavingSink sink) { interleaving_sink_ = std::move(sink); }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  ~Monitor() = default;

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
  // A damaged or cut frame, or noise, heard at time `t`.
  void on_fault(const FramerEvent& event, double t);
  void on_interleaved(const Interleaving& found);
  // The framer's sink: on_event() called directly, so that the framer's
  // loop and the frame's path through the monitor compile as one.
  struct FramerEvents {
    Monitor* monitor;
    [[gnu::always_inline]] void operator()(const FramerEvent& event) const {
      monitor->on_event(event);
    }
  };

  Sink sink_;
  InterleavingSink interleaving_sink_;
  BasicFramer<FramerEvents> framer_;
  InterleaveFinder finder_;
  Bus bus_;
  Decoded decoded_;
  double now_ = 0.0;
  double seconds_per_byte_ = 0.0;
  LineCounts counts_;
};

}  // namespace pelco
