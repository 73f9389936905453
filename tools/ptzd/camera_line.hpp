// The line as ptzd uses it: one call at a time into one camera's module
// copy. The host kit does the work (tools/host); this is the narrow face
// the service needs, so the rest of ptzd does not depend on how the kit
// spells things.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ptzd {

enum class LineCall {
  set_speed,         // a: 0 to 100
  set_move,          // a: PTZ_MOVE_* bits, or PTZ_STOP
  set_move_stop,     // ends the movement, keeps the zoom
  set_control,       // a: PTZ_ZOOM_* / PTZ_FOCUS_* / PTZ_IRIS_* bits
  set_control_stop,  // ends the zoom, keeps the movement
  preset_move,       // a: preset number
  preset_input,
  preset_clear,
  aux,  // a: output (0-based), b: on
};

struct LineFailure {
  std::string message;     // which camera, which call, why
  bool line_lost = false;  // the port itself failed (unplugged, hung up)
};

class CameraLine {
 public:
  virtual ~CameraLine() = default;
  // Nothing when the module took the call; the failure otherwise.
  virtual std::optional<LineFailure> call(int address, LineCall what, int a = 0, int b = 0) = 0;
  [[nodiscard]] virtual const std::string& name() const = 0;
};

// Opens `port` exclusively through the host kit and loads a copy of
// `module` for every address in `cameras`. Throws std::runtime_error with
// the reason (the port in use and by whom, a missing module).
std::unique_ptr<CameraLine> open_kit_line(const std::string& port, const std::string& module,
                                          const std::vector<int>& cameras);

}  // namespace ptzd
