// The monitor's events as JSON lines, written straight into text: a monitor
// may print millions of them, and building each as a tree first costs more
// than the rest of the monitor together.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pelco/monitor.hpp"

namespace pelco {

// "frame", "damaged_frame", "cut_frame" or "noise".
[[nodiscard]] const char* event_name(FramerEvent::Kind kind);

// What a frame's line says of its command and its camera.
enum class JsonDetail : bool {
  // What the command sets, and what changed in the camera since the line
  // before for it (the whole camera in its first line).
  CHANGES,
  // Every member of the command with its words, and the whole camera.
  FULL,
};

// {"event":"frame"|"damaged_frame"|"cut_frame"|"noise", ...}, one line (no
// newline), and the summary. It keeps what it last wrote of each camera.
class EventJsonWriter {
 public:
  explicit EventJsonWriter(JsonDetail detail = JsonDetail::FULL) : detail_(detail) {}

  // The most that put_line() writes for `event`.
  [[nodiscard]] std::size_t line_room(const MonitorEvent& event);
  // Writes the line for `event` at `at`; returns its end.
  char* put_line(char* at, const MonitorEvent& event);
  void append(std::string& out, const MonitorEvent& event);

  // {"event":"summary","frames":{"1":3},"damaged_frames":0,...,"cameras":{...}}
  [[nodiscard]] std::string summary(const Monitor& monitor);

 private:
  // What the last line for a camera said of it, as written (positions in
  // thousandths).
  struct Shown {
    bool valid = false;
    std::array<std::int64_t, 5> position{};
    Motion moving;
    int zoom_speed = 0;
    int focus_speed = 0;
    bool power = false;
    bool auto_scan = false;
    std::optional<int> pattern;
    std::optional<int> recording;
    std::uint64_t presets_revision = 0;
    std::uint64_t aux_revision = 0;
  };
  struct Presets {
    bool valid = false;
    std::uint64_t revision = 0;
    std::string text;
  };
  std::string_view presets_of(int address, const CameraState& camera);
  char* put_changes(char* at, const Decoded& decoded, const CameraState& camera);

  JsonDetail detail_;
  std::array<Presets, 256> presets_{};
  std::array<Shown, 256> shown_{};
};

// {"event":"listening","path":"/dev/pts/3","link":null}
[[nodiscard]] std::string listening_json(std::string_view path, std::string_view link);

}  // namespace pelco
