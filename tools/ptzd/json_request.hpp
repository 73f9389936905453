// The JSON API's request bodies, checked and turned into the desk's requests.
// Pure functions of the text, so the fuzzer can reach them directly.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "ptzd/camera_desk.hpp"

namespace ptzd {

// A body that must be one JSON object; false with the problem otherwise.
bool parse_json_body(const std::string& text, nlohmann::json& body, std::string& problem);
// The camera number of a path part, 0 when it is not one.
int camera_in_path(const std::string& text);
// {"direction":"left"|"up-right"|...|"stop","speed":0-100,"timeout_ms":N}
bool move_request(const nlohmann::json& body, DriveRequest& drive, std::string& problem);
// {"direction":"tele"|"wide"|"stop"} for zoom, near/far for focus,
// open/close for iris; "timeout_ms" as for a move.
bool lens_request(const std::string& axis, const nlohmann::json& body, DriveRequest& drive,
                  std::string& problem);
// A position: {"pan": 0-360, "tilt": -90-90 (degrees below level)} or, on
// the generic scale, {"x": -1-1 (pan / 180 - 1), "y": -1-1 (-tilt below /
// 90)}; either with "zoom": 0 (wide) to 1 (tele). Each axis may be left out.
bool absolute_request(const nlohmann::json& body, PositionTarget& target, std::string& problem);
// A step from where the camera is, on the same scales: "pan" degrees to
// the right, "tilt" degrees down, or "x" and "y" on the generic scale
// (2 is a whole turn, and up from level to down); "zoom" -1 to 1.
bool relative_request(const nlohmann::json& body, PositionStep& step, std::string& problem);

}  // namespace ptzd
