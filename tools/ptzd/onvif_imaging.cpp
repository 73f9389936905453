// The imaging service, one video source per camera ("vsN"): focus near and
// far as a continuous move with the service's dead-man timer, and nothing
// else, since a Pelco D lens reports no position and takes no absolute
// setting. Iris is not here: ONVIF's imaging iris is an absolute exposure
// setting, and the dome's iris only opens or closes while told to.
#include <cmath>

#include "ptzd/onvif.hpp"

namespace ptzd {
namespace {

constexpr const char* NAMESPACE = " xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\"";

std::string response(const char* name, const std::string& inside = "") {
  return std::string("<timg:") + name + NAMESPACE + ">" + inside + "</timg:" + name + ">";
}

SoapFault no_source(const std::string& token) {
  return SoapFault::invalid_arg("ter:NoSource", "no video source \"" + token + "\"");
}

SoapFault fault_of(const Outcome& outcome) {
  if (outcome.kind == Outcome::bad_argument || outcome.kind == Outcome::not_found) {
    return SoapFault::invalid_arg("ter:SettingsInvalid", outcome.message);
  }
  return SoapFault::receiver("ter:Action", outcome.message);
}

OnvifAnswer focus_move(const OnvifRequest& request, int camera) {
  const auto focus = child(request.soap.operation, "Focus");
  const auto continuous = child(focus, "Continuous");
  if (!continuous) {
    return SoapFault::invalid_arg("ter:SettingsInvalid",
                                  "only a continuous focus move: the lens reports no position");
  }
  const auto speed = parse_xs_float(child_text(continuous, "Speed"));
  if (!speed || !std::isfinite(*speed) || std::fabs(*speed) > 1) {
    return SoapFault::invalid_arg("ter:SettingsInvalid", "Speed is a number from -1 to 1");
  }
  DriveRequest drive;
  // Positive is towards infinity: far.
  drive.focus = *speed > 0 ? 1 : *speed < 0 ? -1 : 0;
  if (const auto outcome = request.desk.drive(camera, drive); !outcome) {
    return fault_of(outcome);
  }
  return response("MoveResponse");
}

}  // namespace

std::optional<OnvifAnswer> imaging_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  if (name == "GetServiceCapabilities") {
    return response("GetServiceCapabilitiesResponse", imaging_capabilities());
  }
  if (name != "GetImagingSettings" && name != "GetOptions" && name != "GetMoveOptions" &&
      name != "Move" && name != "Stop" && name != "GetStatus") {
    return std::nullopt;
  }
  const auto token = token_text(request.soap.operation, "VideoSourceToken");
  const auto camera = token ? camera_of_token(request.desk, *token, "vs") : std::nullopt;
  if (!camera) {
    return no_source(token.value_or(""));
  }
  if (name == "GetImagingSettings") {
    return response("GetImagingSettingsResponse",
                    "<timg:ImagingSettings><tt:Focus><tt:AutoFocusMode>MANUAL</tt:AutoFocusMode>"
                    "</tt:Focus></timg:ImagingSettings>");
  }
  if (name == "GetOptions") {
    return response("GetOptionsResponse",
                    "<timg:ImagingOptions><tt:Focus><tt:AutoFocusModes>MANUAL</tt:AutoFocusModes>"
                    "</tt:Focus></timg:ImagingOptions>");
  }
  if (name == "GetMoveOptions") {
    return response("GetMoveOptionsResponse",
                    "<timg:MoveOptions><tt:Continuous><tt:Speed><tt:Min>-1</tt:Min><tt:Max>1</"
                    "tt:Max></tt:Speed></tt:Continuous></timg:MoveOptions>");
  }
  if (name == "Move") {
    return focus_move(request, *camera);
  }
  if (name == "Stop") {
    DriveRequest drive;
    drive.focus = 0;
    if (const auto outcome = request.desk.drive(*camera, drive); !outcome) {
      return fault_of(outcome);
    }
    return response("StopResponse");
  }
  const auto status = request.desk.status(*camera);
  // Position is required: the lens reports none, so 0 stands for unknown.
  return response(
      "GetStatusResponse",
      std::string("<timg:Status><tt:FocusStatus20><tt:Position>0</tt:Position>"
                  "<tt:MoveStatus>") +
          (!status.line_up           ? "UNKNOWN"
           : status.drive.focus != 0 ? "MOVING"
                                     : "IDLE") +
          "</tt:MoveStatus>" +
          (status.line_up ? "" : "<tt:Error>" + xml_escape(status.line_fault) + "</tt:Error>") +
          "</tt:FocusStatus20></timg:Status>");
}

}  // namespace ptzd
