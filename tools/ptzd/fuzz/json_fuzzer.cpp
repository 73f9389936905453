// Any bytes as what the JSON API and the state file hand ptzd: a request
// body turned into moves, lens requests and positions, an Authorization header, and
// the preset file read back at start. None may crash or take a value out
// of its range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ptzd/auth.hpp"
#include "ptzd/json_request.hpp"
#include "ptzd/state_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json body;
  std::string problem;
  if (ptzd::parse_json_body(text, body, problem)) {
    ptzd::DriveRequest drive;
    if (ptzd::move_request(body, drive, problem) &&
        (drive.speed < 0 || drive.speed > 100 || drive.timeout.count() < 0)) {
      __builtin_trap();
    }
    for (const char* axis : {"zoom", "focus", "iris"}) {
      ptzd::DriveRequest lens;
      (void)ptzd::lens_request(axis, body, lens, problem);
    }
    ptzd::PositionTarget target;
    if (ptzd::absolute_request(body, target, problem) &&
        ((target.pan && !(*target.pan >= 0 && *target.pan <= 360)) ||
         (target.tilt && !(*target.tilt >= -90 && *target.tilt <= 90)))) {
      __builtin_trap();
    }
    ptzd::PositionStep step;
    (void)ptzd::relative_request(body, step, problem);
  }
  try {
    for (const auto& [address, camera] : ptzd::StateStore::parse(text)) {
      for (const auto& [number, preset] : camera.presets) {
        if (address < 1 || address > 100 || !ptzd::assignable_preset(number)) {
          __builtin_trap();
        }
      }
    }
  } catch (const std::runtime_error&) {
  }
  static ptzd::Authenticator auth(ptzd::Users::from_text("operator:secret\n", "fuzz"));
  (void)auth.check_http_digest("Digest " + text, "POST", "/api/cameras/1/stop");
  (void)ptzd::camera_in_path(text);
  return 0;
}
