#include "json_request.hpp"

#include <array>
#include <utility>

#include "cli.hpp"

namespace ptzd {
namespace {

using nlohmann::json;

bool timeout_of(const json& body, DriveRequest& drive, std::string& problem) {
  if (!body.contains("timeout_ms")) {
    return true;
  }
  const auto& value = body["timeout_ms"];
  if (!value.is_number_integer() || value.get<long long>() < 1 ||
      value.get<long long>() > 3600 * 1000) {
    problem = "timeout_ms is a whole number of milliseconds above 0";
    return false;
  }
  drive.timeout = std::chrono::milliseconds(value.get<long long>());
  return true;
}

bool direction_of(const json& body, std::string& direction, std::string& problem) {
  if (!body.contains("direction") || !body["direction"].is_string()) {
    problem = "\"direction\" is required";
    return false;
  }
  direction = body["direction"].get<std::string>();
  return true;
}

}  // namespace

bool parse_json_body(const std::string& text, json& body, std::string& problem) {
  body = json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    problem = "the body is not a JSON object";
    return false;
  }
  return true;
}

int camera_in_path(const std::string& text) {
  const auto number = cli::parse_integer(text, 1, 100);
  return number ? static_cast<int>(*number) : 0;
}

bool move_request(const json& body, DriveRequest& drive, std::string& problem) {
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
