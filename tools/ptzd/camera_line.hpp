// The line as ptzd uses it, in ptzd's own terms: drives, stops, presets and
// auxiliary outputs for a camera at an address. How those become the
// module's calls (and so Pelco D frames) is kit_line.cpp's business alone;
// the rest of ptzd never spells a request code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ptzd {

// What one camera is told to do: each axis -1, 0 or +1.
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
  friend bool operator==(const Drive&, const Drive&) = default;
};

struct LineCommand {
  enum class Kind {
    drive,         // take the camera to `drive`
    stop,          // the stop frame whatever the camera does, then `drive` (what goes on)
    preset_go,     // number: 1 to 255
    preset_store,  // the camera keeps where it points as preset `number`
    preset_clear,
    aux,  // number: the output, 1 to 255; on
  };
  Kind kind = Kind::stop;
  Drive drive;
  int number = 0;
  bool on = false;

  static LineCommand full_stop() { return {}; }
  static LineCommand preset(Kind kind, int number) { return {kind, {}, number, false}; }
};

struct LineFailure {
  std::string message;     // which camera, which call, why
  bool line_lost = false;  // the port itself failed (unplugged, hung up)
};

class CameraLine {
 public:
  virtual ~CameraLine() = default;
  // Nothing when the camera was sent the whole command; the failure
  // otherwise. May block as long as the port does (a stalled line): only
  // ptzd's line writer calls it, one command at a time.
  virtual std::optional<LineFailure> send(int address, const LineCommand& command) = 0;
  [[nodiscard]] virtual const std::string& name() const = 0;
};

// Opens `port` exclusively through the host kit and loads a copy of
// `module` for every address in `cameras`. Throws std::runtime_error with
// the reason (the port in use and by whom, a missing module).
std::unique_ptr<CameraLine> open_kit_line(const std::string& port, const std::string& module,
                                          const std::vector<int>& cameras);

}  // namespace ptzd
