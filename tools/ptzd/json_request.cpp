/*
 * Checks the JSON bodies of API calls and turns them into the drive, target and step structures
 * the camera desk takes. parse_json_body comes first and makes sure the body is an object, which
 * the key lookups in the other functions rely on. Each parser returns true, or false with a
 * message for the client in `problem`; after false the output may be partly filled and must not be
 * used. An optional key that is absent leaves its field as it was, so the caller passes in a fresh
 * structure.
 */
#include "ptzd/json_request.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/cli.hpp"

namespace ptzd {
namespace {

using nlohmann::json;

// Accepts 1 to 3600000, an hour at most. A fraction such as 500.5 is refused, not rounded.
bool timeout_of(const json& body, DriveRequest& drive, std::string& problem) {
  if (!body.contains("timeout_ms")) {
    return true;
  }
  const auto& value = body["timeout_ms"];
  if (!value.is_number_integer() || value.get<long long>() < 1 ||
      value.get<long long>() > 3600LL * 1000) {
    problem = "timeout_ms is a whole number of milliseconds above 0";
    return false;
  }
  drive.timeout = std::chrono::milliseconds(value.get<long long>());
  return true;
}

// Checks only that a string is there; which words are allowed is up to the caller.
bool direction_of(const json& body, std::string& direction, std::string& problem) {
  if (!body.contains("direction") || !body["direction"].is_string()) {
    problem = "\"direction\" is required";
    return false;
  }
  direction = body["direction"].get<std::string>();
  return true;
}

// `body[key]` when it is there, a number from `low` to `high`; false with
// the problem when it is something else.
bool number_in(const json& body, const char* key, double low, double high,
               std::optional<double>& value, std::string& problem) {
  if (!body.contains(key)) {
    return true;
  }
  const auto& given = body[key];
  // Written as "not inside the range" so that a NaN, for which every comparison is false, would be
  // refused too.
  if (!given.is_number() || !(given.get<double>() >= low && given.get<double>() <= high)) {
    char range[96];
    std::snprintf(range, sizeof range, "%s is a number from %g to %g", key, low, high);
    problem = range;
    return false;
  }
  value = given.get<double>();
  return true;
}

// The ranges a position's or a step's keys are held to.
struct Scales {
  // Both callers fill this with a bare list of numbers, so the order of the fields is part of the
  // contract. Zoom has no upper field because both use 1.0.
  double pan_low, pan_high, tilt_low, tilt_high, generic_low, generic_high, zoom_low;
};

// Reads either scale and hands back degrees, with tilt counted downwards: x = 0.5 becomes pan 90
// and y = 0.5 becomes tilt -45. The 180 degrees between the two pan zero points are not added
// here, since a step has no zero point; `generic` tells absolute_request to add them.
bool pan_tilt_of(const json& body, const Scales& scales, std::optional<double>& pan,
                 std::optional<double>& tilt, std::optional<double>& zoom, bool& generic,
                 std::string& problem) {
  const bool degrees = body.contains("pan") || body.contains("tilt");
  generic = body.contains("x") || body.contains("y");
  if (degrees && generic) {
    problem = "give pan and tilt in degrees or x and y, not both";
    return false;
  }
  std::optional<double> x;
  std::optional<double> y;
  if (!number_in(body, "pan", scales.pan_low, scales.pan_high, pan, problem) ||
      !number_in(body, "tilt", scales.tilt_low, scales.tilt_high, tilt, problem) ||
      !number_in(body, "x", scales.generic_low, scales.generic_high, x, problem) ||
      !number_in(body, "y", scales.generic_low, scales.generic_high, y, problem) ||
      !number_in(body, "zoom", scales.zoom_low, 1.0, zoom, problem)) {
    return false;
  }
  if (x) {
    pan = *x * 180.0;
  }
  if (y) {
    tilt = -*y * 90.0;
  }
  if (!pan && !tilt && !zoom) {
    problem = "give pan, tilt, x, y or zoom";
    return false;
  }
  return true;
}

}  // namespace

bool absolute_request(const json& body, PositionTarget& target, std::string& problem) {
  std::optional<double> pan;
  std::optional<double> tilt;
  std::optional<double> zoom;
  bool generic = false;
  if (!pan_tilt_of(body, {0.0, 360.0, -90.0, 90.0, -1.0, 1.0, 0.0}, pan, tilt, zoom, generic,
                   problem)) {
    return false;
  }
  if (pan) {
    // x = -1 is pan 0 on the generic scale.
    target.pan = generic ? *pan + 180.0 : *pan;
  }
  target.tilt = tilt;
  if (zoom) {
    // 1.0 gives 65535, the most a uint16_t holds, so number_in's upper limit is what keeps this
    // cast in range; 0.5 gives 32767.5, rounded to 32768.
    target.zoom = static_cast<std::uint16_t>(std::lround(*zoom * 65535.0));
  }
  return true;
}

// The generic range is -2 to 2 because the scale runs from -1 to 1, so a step from one end to the
// other is 2, or 360 degrees of pan.
bool relative_request(const json& body, PositionStep& step, std::string& problem) {
  std::optional<double> zoom;
  bool generic = false;
  if (!pan_tilt_of(body, {-360.0, 360.0, -180.0, 180.0, -2.0, 2.0, -1.0}, step.pan, step.tilt, zoom,
                   generic, problem)) {
    return false;
  }
  if (zoom) {
    step.zoom = static_cast<int>(std::lround(*zoom * 65535.0));
  }
  return true;
}

// With exceptions turned off, bad JSON comes back as a discarded value. An array or a bare number
// parses but is refused too.
bool parse_json_body(const std::string& text, json& body, std::string& problem) {
  body = json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    problem = "the body is not a JSON object";
    return false;
  }
  return true;
}

// 0 stands for "no valid address", so callers need no separate error path.
int camera_in_path(const std::string& text) {
  const auto number = cli::parse_integer(text, 1, 100);
  return number ? static_cast<int>(*number) : 0;
}

bool move_request(const json& body, DriveRequest& drive, std::string& problem) {
  // Signs of pan and tilt: right and up are positive. Up is +1 here, although tilt in degrees
  // counts downwards.
  static constexpr std::array<std::pair<const char*, std::pair<int, int>>, 9> directions{{
      {"left", {-1, 0}},
      {"right", {1, 0}},
      {"up", {0, 1}},
      {"down", {0, -1}},
      {"up-left", {-1, 1}},
      {"up-right", {1, 1}},
      {"down-left", {-1, -1}},
      {"down-right", {1, -1}},
      {"stop", {0, 0}},
  }};
  std::string direction;
  if (!direction_of(body, direction, problem)) {
    return false;
  }
  bool known = false;
  for (const auto& [name, axes] : directions) {
    if (direction == name) {
      drive.pan = axes.first;
      drive.tilt = axes.second;
      known = true;
    }
  }
  if (!known) {
    problem =
        "direction is left, right, up, down, up-left, up-right, down-left, down-right or stop";
    return false;
  }
  if (body.contains("speed")) {
    const auto& speed = body["speed"];
    if (!speed.is_number_integer() || speed.get<long long>() < 0 || speed.get<long long>() > 100) {
      problem = "speed is 0 to 100";
      return false;
    }
    drive.speed = speed.get<int>();
  }
  return timeout_of(body, drive, problem);
}

bool lens_request(const std::string& axis, const json& body, DriveRequest& drive,
                  std::string& problem) {
  // Picks the axis's two words, then sets that axis alone: "near" on focus gives focus = -1.
  // "stop" sets it to 0, which is not the same as leaving it unset.
  const char* plus = axis == "zoom" ? "tele" : axis == "focus" ? "far" : "open";
  const char* minus = axis == "zoom" ? "wide" : axis == "focus" ? "near" : "close";
  std::string direction;
  if (!direction_of(body, direction, problem)) {
    return false;
  }
  int value = 0;
  if (direction == plus) {
    value = 1;
  } else if (direction == minus) {
    value = -1;
  } else if (direction != "stop") {
    problem = axis + " direction is " + plus + ", " + minus + " or stop";
    return false;
  }
  (axis == "zoom" ? drive.zoom : axis == "focus" ? drive.focus : drive.iris) = value;
  return timeout_of(body, drive, problem);
}

}  // namespace ptzd
