// The PTZ service's moves: continuous moves with a timeout, moves to a
// position or by a translation, stops, presets by name, home, auxiliary
// commands and the status. The nodes and the
// configurations are onvif_ptz_configuration.cpp's.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "ptzd/auxiliary_commands.hpp"
#include "ptzd/onvif_ptz.hpp"
#include "ptzd/pan_tilt_direction.hpp"

namespace ptzd {
namespace {

// A velocity this close to 0 is 0: joysticks rest a little off centre.
constexpr double DEAD_ZONE = 0.001;

// Any refused outcome goes through ptz_fault; success is an empty element. `response` is the bare
// element name, as the tptz prefix is added here: "StopResponse" gives <tptz:StopResponse/>.
OnvifAnswer done(const Outcome& outcome, const std::string& response) {
  if (!outcome) {
    return ptz_fault(outcome);
  }
  return "<tptz:" + response + "/>";
}

// A velocity component: an xs:float from -1 to 1.
bool velocity_component(pugi::xml_node vector, std::string_view name, double& value) {
  const auto parsed = parse_xs_float(attribute(vector, name).value());
  // The isfinite test is needed beside the range test: NaN compares false with everything, so it
  // would pass "above 1" and go on as a speed. Both ends, -1 and 1, are taken. `value` is written
  // only on success.
  if (!parsed || !std::isfinite(*parsed) || std::fabs(*parsed) > 1) {
    return false;
  }
  value = static_cast<double>(*parsed);
  return true;
}

int direction(double value) { return value > DEAD_ZONE ? 1 : value < -DEAD_ZONE ? -1 : 0; }

// Stop's PanTilt and Zoom: without either, Stop stops both.
std::optional<bool> stop_flag(pugi::xml_node operation, std::string_view name) {
  // An absent flag counts as true, so PanTilt=false on its own stops the zoom and lets the pan and
  // tilt run on. A flag that is present but not a boolean gives nothing, which the caller answers
  // with a fault.
  if (!child(operation, name)) {
    return true;
  }
  return parse_xs_boolean(child_text(operation, name));
}

// Gathers pan, tilt, zoom and timeout in one DriveRequest and calls the desk only at the end, so a
// request with one bad part moves nothing. A part the client leaves out keeps the value
// DriveRequest starts with.
OnvifAnswer continuous_move(const OnvifRequest& request, int camera) {
  const auto operation = request.soap.operation;
  const auto velocity = child(operation, "Velocity");
  if (!velocity) {
    return SoapFault::invalid_arg("ter:InvalidVelocity", "ContinuousMove needs a Velocity");
  }
  DriveRequest drive;
  if (const auto pan_tilt = child(velocity, "PanTilt")) {
    double x = 0;
    double y = 0;
    if (!velocity_component(pan_tilt, "x", x) || !velocity_component(pan_tilt, "y", y)) {
      return SoapFault::invalid_arg("ter:InvalidVelocity", "PanTilt x and y are -1 to 1");
    }
    // The free x and y become one of the directions the dome can take plus a speed. The dead zone
    // above is not applied here; it serves the zoom only.
    const auto nearest = nearest_direction(x, y);
    drive.pan = nearest.pan;
    drive.tilt = nearest.tilt;
    // The speed never goes below 1, even where nearest_direction gives 0 for it.
    drive.speed = std::max(1, nearest.speed);
  }
  if (const auto zoom = child(velocity, "Zoom")) {
    double x = 0;
    if (!velocity_component(zoom, "x", x)) {
      return SoapFault::invalid_arg("ter:InvalidVelocity", "Zoom x is -1 to 1");
    }
    // The zoom's size is checked but then dropped: the drive carries a zoom direction and no zoom
    // speed of its own.
    drive.zoom = direction(x);
  }
  if (const auto timeout = child(operation, "Timeout")) {
    const auto parsed = parse_duration(child_text(operation, "Timeout"));
    // A timeout out of range is refused, not shortened to fit, so the client knows how long the
    // move may run. Exactly max_timeout is still accepted. The order matters: `parsed` is read
    // only once it is known to hold a value.
    if (!parsed || parsed->count() <= 0 || *parsed > request.desk.max_timeout()) {
      return SoapFault::invalid_arg(
          "ter:TimeoutNotSupported",
          "Timeout is above 0 and up to " + duration_text(request.desk.max_timeout()));
    }
    drive.timeout = *parsed;
  }
  return done(request.desk.drive(camera, drive), "ContinuousMoveResponse");
}

OnvifAnswer send_auxiliary_command(const OnvifRequest& request, int camera) {
  const std::string data = child_text(request.soap.operation, "AuxiliaryData");
  // The text must parse as one of the commands before the desk is called; it then stands for an
  // output and whether to switch it on or off.
  const auto command = parse_auxiliary_command(data);
  if (!command) {
    return SoapFault::invalid_arg("ter:AuxiliaryDataNotSupported",
                                  "the PTZ node lists the auxiliary commands it takes");
  }
  const auto outcome = request.desk.aux(camera, command->output, command->on);
  if (!outcome) {
    return ptz_fault(outcome);
  }
  return "<tptz:SendAuxiliaryCommandResponse><tptz:AuxiliaryResponse>" + data +
         "</tptz:AuxiliaryResponse></tptz:SendAuxiliaryCommandResponse>";
}

// The name is escaped because it is the client's own text from SetPreset, where only its length is
// checked: "Gate & yard" must not break the answer.
std::string preset_xml(const Preset& preset) {
  return "<tptz:Preset token=\"" + preset.token() + "\"><tt:Name>" + xml_escape(preset.name) +
         "</tt:Name></tptz:Preset>";
}

std::optional<int> preset_number(const std::string& token) {
  // Digits only and three at most, so std::stoi below can neither throw nor overflow. Leading
  // zeros are accepted ("007" is 7), while "+7", " 7" and "1000" are refused. Whether such a
  // preset exists is not decided here.
  if (token.empty() || token.size() > 3 ||
      token.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(token);
}

std::string status_xml(CameraDesk& desk, int camera) {
  // One reading serves the whole answer, so position, movement and line state belong to the same
  // moment.
  const auto status = desk.status(camera);
  const auto& p = status.position;
  // By the mapping below, pan 270 gives x 0.5, tilt -45 gives y -0.5 and zoom 50 gives 0.5.
  // snprintf cuts what does not fit, which would leave a broken element, so longer space URIs need
  // a larger buffer.
  char position[256];
  // Pan 0 to 360 degrees as -1 to 1, tilt -90 to 90 as -1 to 1, zoom 0 to 1.
  std::snprintf(position, sizeof position,
                R"(<tt:PanTilt x="%.4f" y="%.4f" space="%s"/><tt:Zoom x="%.4f" space="%s"/>)",
                p.pan / 180.0 - 1.0, p.tilt / 90.0, space::PAN_TILT_POSITION_GENERIC,
                p.zoom / 100.0, space::ZOOM_POSITION_GENERIC);
  // The trailing Z in the format claims UTC, hence gmtime_r and not local time. It fills the local
  // `utc`, so concurrent requests share no buffer.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // The Error element appears only while the line is down. Position and movement are still
  // reported then.
  const std::string error = status.line_up
                                ? ""
                                : "<tt:Error>line " + xml_escape(desk.line_name()) +
                                      " is down: " + xml_escape(status.line_fault) + "</tt:Error>";
  const auto move_status = [](MoveStatus moving) {
    return moving == MoveStatus::moving ? "MOVING" : "IDLE";
  };
  // A dome that does not answer is where ptzd's model puts it, and the
  // status says so in an extension element.
  const std::string estimated = status.estimated
                                    ? "<pz:PositionEstimated xmlns:pz=\"urn:vazedada:ptzd\">true"
                                      "</pz:PositionEstimated>"
                                    : "";
  // The order of the elements is the schema's: Position, MoveStatus, Error, UtcTime, and
  // extensions last. Clients that validate the answer depend on it.
  return "<tptz:GetStatusResponse><tptz:PTZStatus><tt:Position>" + std::string(position) +
         "</tt:Position><tt:MoveStatus><tt:PanTilt>" + move_status(status.pan_tilt) +
         "</tt:PanTilt><tt:Zoom>" + move_status(status.zoom) + "</tt:Zoom></tt:MoveStatus>" +
         error + "<tt:UtcTime>" + time + "</tt:UtcTime>" + estimated +
         "</tptz:PTZStatus></tptz:GetStatusResponse>";
}

// The dome's position as the service knows it, in the spaces' terms.
DomePosition current_position(CameraDesk& desk, int camera) {
  // Only the position is taken, not whether it is estimated: a relative move for a dome that does
  // not answer starts from the estimate.
  const auto position = desk.status(camera).position;
  // The sign flips because the status counts tilt upwards and the dome position counts it
  // downwards: a status tilt of -30 becomes 30. Zoom goes from percent to the dome's scale, 50
  // being half of ZOOM_WORD_TELE; the clamp keeps a value below 0 from wrapping round in the
  // unsigned word.
  return {position.pan, -position.tilt,
          static_cast<std::uint16_t>(
              std::lround(std::clamp(position.zoom / 100.0, 0.0, 1.0) * ZOOM_WORD_TELE))};
}

// A move to a position or by a translation, checked and converted, then
// sent by the dome's set-position frames (it goes at its own speed: a
// Speed in the request is checked, not used).
OnvifAnswer move_to(const OnvifRequest& request, int camera, bool relative) {
  const auto operation = request.soap.operation;
  // The geometry is read for this camera on each move, from the same source as the ranges its node
  // lists.
  const auto dome = dome_geometry(request.desk, camera);
  // The current position is looked up for a relative move only; an absolute one does not depend on
  // where the dome is.
  auto resolved = relative
                      ? resolve_relative(operation, current_position(request.desk, camera), dome)
                      : resolve_absolute(operation, dome);
  // A fault from the conversion is the answer, and the desk is not called. Past this point the
  // variant can only hold a DomeTarget.
  if (auto* fault = std::get_if<SoapFault>(&resolved)) {
    return std::move(*fault);
  }
  const auto& target = std::get<DomeTarget>(resolved);
  return done(request.desk.move_to(camera, {target.pan, target.tilt_below, target.zoom}),
              relative ? "RelativeMoveResponse" : "AbsoluteMoveResponse");
}

// Runs an operation on a camera that ptz_operation has already found from the profile token. Each
// name in its with_profile set needs a branch here, or the operation ends as unknown.
std::optional<OnvifAnswer> profile_operation(const OnvifRequest& request, int camera) {
  const auto& name = request.soap.name;
  auto& desk = request.desk;
  const auto operation = request.soap.operation;
  if (name == "ContinuousMove") {
    return continuous_move(request, camera);
  }
  if (name == "AbsoluteMove" || name == "RelativeMove") {
    return move_to(request, camera, name == "RelativeMove");
  }
  if (name == "Stop") {
    const auto pan_tilt = stop_flag(operation, "PanTilt");
    const auto zoom = stop_flag(operation, "Zoom");
    // Both flags are checked before the desk is called, so a bad Zoom does not leave the pan
    // stopped and the request refused.
    if (!pan_tilt || !zoom) {
      return SoapFault::invalid_arg("ter:InvalidArgs", "PanTilt and Zoom are true or false");
    }
    return done(desk.stop(camera, *pan_tilt, *zoom), "StopResponse");
  }
  if (name == "GetPresets") {
    std::string body = "<tptz:GetPresetsResponse>";
    for (const auto& preset : desk.presets(camera)) {
      body += preset_xml(preset);
    }
    return body + "</tptz:GetPresetsResponse>";
  }
  if (name == "SetPreset") {
    std::optional<int> number;
    // An empty token means the client names no preset, and `number` stays empty. A token that
    // could not be read must not be mistaken for that, so it becomes "?", which preset_number
    // refuses.
    const std::string token = token_text(operation, "PresetToken").value_or("?");
    if (!token.empty()) {
      number = preset_number(token);
      if (!number) {
        return SoapFault::invalid_arg("ter:NoToken", "no preset '" + token + "'");
      }
    }
    const std::string preset_name = child_text(operation, "PresetName");
    // The limit counts bytes, not characters: in UTF-8, 32 letters of two bytes each already fill
    // it.
    if (preset_name.size() > 64) {
      return SoapFault::invalid_arg("ter:InvalidPresetName", "preset names are up to 64 bytes");
    }
    // The answer's token is read from `stored` and not from the request, which may have named
    // none.
    Preset stored;
    const auto outcome = desk.store_preset(camera, preset_name, number, stored);
    if (!outcome) {
      return ptz_fault(outcome);
    }
    return "<tptz:SetPresetResponse><tptz:PresetToken>" + stored.token() +
           "</tptz:PresetToken></tptz:SetPresetResponse>";
  }
  if (name == "RemovePreset" || name == "GotoPreset") {
    const std::string token = token_text(operation, "PresetToken").value_or("");
    const auto number = preset_number(token);
    // Unlike SetPreset, an empty token is a fault here: there must be a preset to go to or remove.
    if (!number) {
      return SoapFault::invalid_arg("ter:NoToken", "no preset '" + token + "'");
    }
    return name == "GotoPreset" ? done(desk.goto_preset(camera, *number), "GotoPresetResponse")
                                : done(desk.remove_preset(camera, *number), "RemovePresetResponse");
  }
  if (name == "GotoHomePosition") {
    const auto outcome = desk.goto_home(camera);
    // Caught before done(), because ptz_fault would report not_found as a missing preset token,
    // and this request has none.
    if (outcome.kind == Outcome::not_found) {
      return SoapFault::invalid_arg("ter:NoHomePosition", outcome.message);
    }
    return done(outcome, "GotoHomePositionResponse");
  }
  if (name == "SetHomePosition") {
    return done(desk.set_home(camera), "SetHomePositionResponse");
  }
  if (name == "GetStatus") {
    return status_xml(desk, camera);
  }
  if (name == "SendAuxiliaryCommand") {
    return send_auxiliary_command(request, camera);
  }
  return std::nullopt;
}

}  // namespace

// Errors the client can correct become invalid-argument faults; every other kind falls to the
// receiver's fault. not_found is worded for presets, so an operation that looks for something else
// must map it itself, as GotoHomePosition does.
SoapFault ptz_fault(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::bad_argument:
      return SoapFault::invalid_arg("ter:InvalidArgs", outcome.message);
    case Outcome::not_found:
      return SoapFault::invalid_arg("ter:NoToken", outcome.message);
    case Outcome::conflict:
      return SoapFault::invalid_arg("ter:PresetExist", outcome.message);
    default:
      return SoapFault::receiver("ter:Action", outcome.message);
  }
}

std::optional<OnvifAnswer> ptz_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  const auto& desk = request.desk;
  const auto operation = request.soap.operation;
  // Node and configuration operations go first, since they bring their own tokens. An empty result
  // means the name is not one of theirs, not that it failed.
  if (auto answer = ptz_configuration_operation(request)) {
    return answer;
  }
  static const std::set<std::string> with_profile{
      "AbsoluteMove", "RelativeMove",     "ContinuousMove",  "Stop",
      "GetPresets",   "SetPreset",        "RemovePreset",    "GotoPreset",
      "GetStatus",    "GotoHomePosition", "SetHomePosition", "SendAuxiliaryCommand"};
  // The name is checked before the token, so an unknown operation returns nothing and is not
  // answered with a fault about its profile.
  if (with_profile.contains(name)) {
    const std::string token = token_text(operation, "ProfileToken").value_or("");
    const auto camera = camera_of_token(desk, token, "cam");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'");
    }
    return profile_operation(request, *camera);
  }
  return std::nullopt;
}

}  // namespace ptzd
