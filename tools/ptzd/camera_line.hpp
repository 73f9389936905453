// The line as ptzd uses it, in ptzd's own terms: drives, stops, presets,
// auxiliary outputs and positions for a camera at an address. How those
// become the module's calls (and so Pelco D frames) is kit_line.cpp's
// business alone; the rest of ptzd never spells a request code.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/replies.hpp"
#include "host/result.hpp"
#include "line/lost.hpp"
#include "line/rs485.hpp"
#include "pelco/camera_model.hpp"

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

// Where a camera is sent: each axis given or left where it is.
struct PositionTarget {
  std::optional<double> pan;          // degrees, clockwise from the dome's zero; wraps
  std::optional<double> tilt;         // degrees below level (negative: above), -90 to 90
  std::optional<std::uint16_t> zoom;  // 0 (wide) to 65535 (tele), whatever the dome counts

  [[nodiscard]] bool pan_tilt() const { return pan || tilt; }
  [[nodiscard]] bool any() const { return pan_tilt() || zoom; }
  friend bool operator==(const PositionTarget&, const PositionTarget&) = default;
};

// What a dome said when asked where it is.
struct DomeReading {
  bool answered = false;     // false: it did not answer (or is known mute)
  pelco::Position position;  // pan 0 to 360, tilt up from level, zoom 0 to 100
};

struct LineCommand {
  enum class Kind {
    drive,         // take the camera to `drive`
    stop,          // the stop frame whatever the camera does, then `drive` (what goes on)
    preset_go,     // number: 1 to 255
    preset_store,  // the camera keeps where it points as preset `number`
    preset_clear,
    aux,       // number: the output, 1 to 255; on
    position,  // the set-position frames of `target`'s axes
    query,     // where the dome is: CameraLine::query, never send
  };
  Kind kind = Kind::stop;
  Drive drive;
  int number = 0;
  bool on = false;
  PositionTarget target{};

  static LineCommand full_stop() { return {}; }
  static LineCommand preset(Kind kind, int number) { return {kind, {}, number, false}; }
};

struct LineFailure {
  LineFailure() = default;
  // `error` is the errno behind it, 0 when the system gave none (a
  // refusal, a command dropped before it went out). Whether the line is
  // lost follows from it by line::is_lost, the one rule for that.
  LineFailure(std::string what, int error)
      : message(std::move(what)), error_number(error), line_lost(line::is_lost(error)) {}
  // A lost line only ever comes from its errno.
  LineFailure(std::string what, bool lost) = delete;

  std::string message;  // which camera, which call, why
  int error_number = 0;
  // The port itself failed (unplugged, hung up). The line writer clears it
  // for a failure of a line it has already given up and replaced.
  bool line_lost = false;
};

class CameraLine {
 public:
  CameraLine() = default;
  CameraLine(const CameraLine&) = delete;
  CameraLine& operator=(const CameraLine&) = delete;
  virtual ~CameraLine() = default;
  // Nothing when the camera was sent the whole command; the failure
  // otherwise. May block as long as the port does (a stalled line): only
  // ptzd's line writer calls it, one command at a time.
  virtual std::optional<LineFailure> send(int address, const LineCommand& command) = 0;
  // Asks the dome at `address` where it is, pan, tilt and zoom, holding the
  // line for at most the dome's reply wait per axis. A dome that does not
  // answer is no failure: `reading` says so. A line that hears nothing
  // back (the default) answers at once that the dome is mute.
  virtual std::optional<LineFailure> query(int address, DomeReading& reading) {
    (void)address;
    reading = {};
    return std::nullopt;
  }
  // Whether asking can ever bring an answer: a line that reads.
  [[nodiscard]] virtual bool reads() const { return false; }
  [[nodiscard]] virtual const std::string& name() const = 0;
};

// How the line is set up beyond the module's record.
struct LineSetup {
  std::vector<int> cameras;
  // The driver's RS-485 mode (RTS up while sending), for a two-wire adapter
  // that needs it.
  bool rs485 = false;
  line::Rs485Delays rs485_delays;
  // Each dome's ways; the kit's defaults for a camera not named.
  std::map<int, vazedada::host::DomeSettings> domes;
};

// A line just opened, or why it could not be: the kit's Error, its
// message whole and the errno behind it (0 when there is none).
class [[nodiscard]] OpenedLine : public vazedada::host::Result<std::unique_ptr<CameraLine>> {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a line is a success
  template <std::derived_from<CameraLine> Line>
  OpenedLine(std::unique_ptr<Line> line) : Result(std::unique_ptr<CameraLine>(std::move(line))) {}
  // NOLINTNEXTLINE(google-explicit-constructor): an error is a failure
  OpenedLine(vazedada::host::Error error) : Result(std::move(error)) {}

  // The line itself; only after ok().
  CameraLine* operator->() const { return value().get(); }
  // Hands the line over; only after ok().
  [[nodiscard]] std::unique_ptr<CameraLine> take() { return std::move(value()); }
};

// Opens `port` exclusively through the host kit and loads a copy of
// `module` for every camera; the failure says why (the port in use and by
// whom, a missing module, no RS-485 mode).
OpenedLine open_kit_line(const std::string& port, const std::string& module,
                         const LineSetup& setup);
// The same with every dome as the kit sets it up by default.
inline OpenedLine open_kit_line(const std::string& port, const std::string& module,
                                const std::vector<int>& cameras) {
  LineSetup setup;
  setup.cameras = cameras;
  return open_kit_line(port, module, setup);
}

}  // namespace ptzd
