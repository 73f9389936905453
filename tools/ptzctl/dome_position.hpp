// Where a dome is and which domes answer: the position queries and
// set-position frames ptzctl sends through the host kit, and a scan of a
// bus whose addresses and speed nobody wrote down.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/line.hpp"
#include "host/result.hpp"
#include "pelco/position.hpp"

namespace ptzctl {

// A dome's position as it counts it.
struct DomeWords {
  std::uint16_t pan = 0;
  std::uint16_t tilt = 0;
  std::uint16_t zoom = 0;
};

// "pan 123.45 deg, tilt 10.00 deg below level, zoom 0.500 (words 12345
// 1000 32768)": degrees as a person reads them, and the dome's words.
[[nodiscard]] std::string position_text(const DomeWords& words,
                                        const pelco::DomeConventions& dome = {});

// Asks the dome at `address` for pan, tilt and zoom, each allowed `wait`;
// the first query that goes unanswered ends it.
[[nodiscard]] vazedada::host::Result<DomeWords> query_position(vazedada::host::Line& line,
                                                               int address,
                                                               std::chrono::milliseconds wait);

// Whether a failed query means the dome did not answer (rather than that
// the line failed).
[[nodiscard]] bool unanswered(const vazedada::host::Error& error);

// The set-position frames of a goto: pan, tilt and, when given, zoom.
// The module's recorded movement and zoom must be ended first (the
// session does that); these frames are written under the line's lock.
[[nodiscard]] vazedada::host::Status send_position(vazedada::host::Line& line, int address,
                                                   std::uint16_t pan, std::uint16_t tilt,
                                                   std::optional<std::uint16_t> zoom);

// The speeds a bus scan tries, in order.
inline constexpr unsigned SCAN_BAUDS[] = {2400, 4800, 9600};

struct ScanResult {
  int answered = 0;          // replies, counting a dome once per speed
  bool interrupted = false;  // `stop` ended it early
  int error_number = 0;      // the line failed: errno, and `error` says how
  std::string error;
};

// Asks each address from `first` to `last` for its pan position at each
// of SCAN_BAUDS, waiting `wait` for each reply; `found` gets a line for
// every dome that answers ("9600 baud: camera 5 answers, pan 123.45
// deg"). `stop` is asked between addresses. The port's settings and the
// domes' settings are put back at the end.
[[nodiscard]] ScanResult scan_bus(vazedada::host::Line& line, int first, int last,
                                  std::chrono::milliseconds wait,
                                  const std::function<void(const std::string&)>& found,
                                  const std::function<bool()>& stop);

}  // namespace ptzctl
