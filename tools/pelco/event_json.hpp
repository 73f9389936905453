// The monitor's events as JSON lines, written straight into text: a monitor
// may print millions of them, and building each as a tree first costs more
// than the rest of the monitor together.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor.hpp"

namespace pelco {

// "frame", "damaged_frame", "cut_frame" or "noise".
[[nodiscard]] const char* event_name(FramerEvent::Kind kind);

// {"event":"frame"|"damaged_frame"|"cut_frame"|"noise", ...}, one line (no
// newline). It keeps each camera's presets written out until they change.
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

}  // namespace pelco
