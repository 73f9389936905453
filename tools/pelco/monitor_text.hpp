// The monitor in words: a line per event, the camera's state on one line,
// and the summary, as ptzcam and ptzctl --simulate print them.
#pragma once

#include <cstddef>
#include <string>

#include "pelco/monitor.hpp"

namespace pelco {

// One line per event: "   0.512  cam 1    FF 01 00 24 24 24 6D  pan left 0x24, zoom tele".
[[nodiscard]] std::string event_line(const MonitorEvent& event);
// Seconds to three decimals, right-aligned in `width` ("%*.3f" without
// printf, rounding half away from zero as the JSON does).
void append_seconds(std::string& out, double t, std::size_t width);
// The same line without its time column, appended to `out`.
void append_event_text(std::string& out, const MonitorEvent& event);
// The same written at `at`, which has event_text_room(event) characters of
// room; returns the end.
[[nodiscard]] std::size_t event_text_room(const MonitorEvent& event);
char* put_event_text(char* at, const MonitorEvent& event);
// The camera in words, on one line.
[[nodiscard]] std::string camera_line(int address, const CameraState& camera);
void append_camera_line(std::string& out, int address, const CameraState& camera);
// "summary: 4 frames (cam 1: 2, ...)", the two-writer warning, then each
// camera's line.
[[nodiscard]] std::string summary_text(const Monitor& monitor);

}  // namespace pelco
