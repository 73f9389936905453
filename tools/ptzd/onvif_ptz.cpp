// The PTZ service: nodes and configurations (one per camera), continuous
// moves with a timeout, stops, presets by name, home, and the estimated
// status.
#include <cmath>
#include <ctime>

#include "auxiliary_commands.hpp"
#include "onvif.hpp"
#include "pan_tilt_direction.hpp"

namespace ptzd {
namespace {

constexpr const char* PAN_TILT_POSITION =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
constexpr const char* ZOOM_POSITION =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";
// A velocity this close to 0 is 0: joysticks rest a little off centre.
constexpr double DEAD_ZONE = 0.001;

std::string n(int camera) { return std::to_string(camera); }

std::string range(const char* uri, bool two_axes) {
  const std::string axis = "<tt:Min>-1</tt:Min><tt:Max>1</tt:Max>";
  return std::string("<tt:URI>") + uri + "</tt:URI><tt:XRange>" + axis + "</tt:XRange>" +
         (two_axes ? "<tt:YRange>" + axis + "</tt:YRange>" : "");
}

std::string spaces() {
  return "<tt:ContinuousPanTiltVelocitySpace>" + range(PAN_TILT_VELOCITY, true) +
         "</tt:ContinuousPanTiltVelocitySpace><tt:ContinuousZoomVelocitySpace>" +
         range(ZOOM_VELOCITY, false) +
         "</tt:ContinuousZoomVelocitySpace><tt:PanTiltSpeedSpace><tt:URI>" + PAN_TILT_SPEED +
         "</tt:URI><tt:XRange><tt:Min>0</tt:Min><tt:Max>1</tt:Max></tt:XRange>"
         "</tt:PanTiltSpeedSpace><tt:ZoomSpeedSpace><tt:URI>" +
         ZOOM_SPEED +
         "</tt:URI><tt:XRange><tt:Min>0</tt:Min><tt:Max>1</tt:Max></tt:XRange>"
         "</tt:ZoomSpeedSpace>";
}

std::string auxiliary_xml() {
  std::string xml;
  for (const auto& command : auxiliary_commands()) {
    xml += "<tt:AuxiliaryCommands>" + command + "</tt:AuxiliaryCommands>";
  }
  return xml;
}

std::string node_xml(int camera, const char* element) {
  return std::string("<") + element + " token=\"node" + n(camera) +
         "\" FixedHomePosition=\"false\" GeoMove=\"false\"><tt:Name>camera " + n(camera) +
         "</tt:Name><tt:SupportedPTZSpaces>" + spaces() +
         "</tt:SupportedPTZSpaces><tt:MaximumNumberOfPresets>" + std::to_string(MAX_PRESETS) +
         "</tt:MaximumNumberOfPresets><tt:HomeSupported>true</tt:HomeSupported>" + auxiliary_xml() +
         "</" + element + ">";
}

SoapFault fault_of(const Outcome& outcome) {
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

OnvifAnswer done(const Outcome& outcome, const std::string& response) {
  if (!outcome) {
    return fault_of(outcome);
  }
  return "<tptz:" + response + "/>";
}

// A velocity component: an xs:float from -1 to 1.
bool velocity_component(pugi::xml_node vector, std::string_view name, double& value) {
  const auto parsed = parse_xs_float(attribute(vector, name).value());
  if (!parsed || !std::isfinite(*parsed) || std::fabs(*parsed) > 1) {
    return false;
  }
  value = static_cast<double>(*parsed);
  return true;
}

int direction(double value) { return value > DEAD_ZONE ? 1 : value < -DEAD_ZONE ? -1 : 0; }

// Stop's PanTilt and Zoom: without either, Stop stops both.
std::optional<bool> stop_flag(pugi::xml_node operation, std::string_view name) {
  if (!child(operation, name)) {
    return true;
  }
  return parse_xs_boolean(child_text(operation, name));
}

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
    const auto nearest = nearest_direction(x, y);
    drive.pan = nearest.pan;
    drive.tilt = nearest.tilt;
    drive.speed = std::max(1, nearest.speed);
  }
  if (const auto zoom = child(velocity, "Zoom")) {
    double x = 0;
    if (!velocity_component(zoom, "x", x)) {
      return SoapFault::invalid_arg("ter:InvalidVelocity", "Zoom x is -1 to 1");
    }
    drive.zoom = direction(x);
  }
  if (const auto timeout = child(operation, "Timeout")) {
    const auto parsed = parse_duration(child_text(operation, "Timeout"));
    if (!parsed || parsed->count() <= 0 || *parsed > request.service.max_timeout()) {
      return SoapFault::invalid_arg(
          "ter:TimeoutNotSupported",
          "Timeout is above 0 and up to " + duration_text(request.service.max_timeout()));
    }
    drive.timeout = *parsed;
  }
  return done(request.service.drive(camera, drive), "ContinuousMoveResponse");
}

OnvifAnswer send_auxiliary_command(const OnvifRequest& request, int camera) {
  const std::string data = child_text(request.soap.operation, "AuxiliaryData");
  const auto command = parse_auxiliary_command(data);
  if (!command) {
    return SoapFault::invalid_arg("ter:AuxiliaryDataNotSupported",
                                  "the PTZ node lists the auxiliary commands it takes");
  }
  const auto outcome = request.service.aux(camera, command->output, command->on);
  if (!outcome) {
    return fault_of(outcome);
  }
  return "<tptz:SendAuxiliaryCommandResponse><tptz:AuxiliaryResponse>" + data +
         "</tptz:AuxiliaryResponse></tptz:SendAuxiliaryCommandResponse>";
}

std::string preset_xml(const Preset& preset) {
  return "<tptz:Preset token=\"" + preset.token() + "\"><tt:Name>" + xml_escape(preset.name) +
         "</tt:Name></tptz:Preset>";
}

std::optional<int> preset_number(const std::string& token) {
  if (token.empty() || token.size() > 3 ||
      token.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(token);
}

std::string status_xml(Service& service, int camera) {
  const auto status = service.status(camera);
  const auto& p = status.position;
  char position[256];
  // Pan 0 to 360 degrees as -1 to 1, tilt -90 to 90 as -1 to 1, zoom 0 to 1.
  std::snprintf(
      position, sizeof position,
      "<tt:PanTilt x=\"%.4f\" y=\"%.4f\" space=\"%s\"/><tt:Zoom x=\"%.4f\" space=\"%s\"/>",
      p.pan / 180.0 - 1.0, p.tilt / 90.0, PAN_TILT_POSITION, p.zoom / 100.0, ZOOM_POSITION);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string error = status.line_up
                                ? ""
                                : "<tt:Error>line " + xml_escape(service.line_name()) +
                                      " is down: " + xml_escape(status.line_fault) + "</tt:Error>";
  // Pelco D cameras report nothing back: the position is ptzd's estimate,
  // and says so in an extension element.
  return "<tptz:GetStatusResponse><tptz:PTZStatus><tt:Position>" + std::string(position) +
         "</tt:Position><tt:MoveStatus><tt:PanTilt>" +
         (status.drive.pan_tilt() ? "MOVING" : "IDLE") + "</tt:PanTilt><tt:Zoom>" +
         (status.drive.zoom != 0 ? "MOVING" : "IDLE") + "</tt:Zoom></tt:MoveStatus>" + error +
         "<tt:UtcTime>" + time +
         "</tt:UtcTime><pz:PositionEstimated xmlns:pz=\"urn:vazedada:ptzd\">true"
         "</pz:PositionEstimated></tptz:PTZStatus></tptz:GetStatusResponse>";
}

// A speed as GetConfiguration states it: ptzd keeps none of its own (a
// Pelco D preset recall has no speed; a move's speed is its velocity), so
// only the one stated may be sent back.
bool speed_unchanged(pugi::xml_node speed) {
  if (!speed) {
    return true;
  }
  auto component = [](pugi::xml_node vector, std::string_view axis, float wanted) {
    const auto value = parse_xs_float(attribute(vector, axis).value());
    return value && *value == wanted;
  };
  auto in_space = [](pugi::xml_node vector, const char* space) {
    const auto given = attribute(vector, "space");
    return !given || std::string_view(given.value()) == space;
  };
  const auto pan_tilt = child(speed, "PanTilt");
  const auto zoom = child(speed, "Zoom");
  return (!pan_tilt || (component(pan_tilt, "x", 0.5F) && component(pan_tilt, "y", 0.5F) &&
                        in_space(pan_tilt, PAN_TILT_SPEED))) &&
         (!zoom || (component(zoom, "x", 1.0F) && in_space(zoom, ZOOM_SPEED)));
}

// The move timeout a client may set; every other part of the configuration
// stays as ptzd states it, and a request that changes one is refused whole.
OnvifAnswer set_configuration(const OnvifRequest& request) {
  const auto configuration = child(request.soap.operation, "PTZConfiguration");
  const std::string token = attribute(configuration, "token").value();
  const auto camera = camera_of_token(request.service, token, "ptz");
  if (!camera) {
    return SoapFault::invalid_arg("ter:NoConfig", "no PTZ configuration '" + token + "'");
  }
  auto refuse = [](const std::string& why) {
    return SoapFault::invalid_arg("ter:ConfigModify", why);
  };
  std::optional<std::chrono::milliseconds> timeout;
  for (auto node = configuration.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) {
      continue;
    }
    const auto part = local_name(node.name());
    const std::string text = child_text(configuration, part);
    if (part == "Name" || part == "UseCount" || part == "MoveRamp" || part == "PresetRamp" ||
        part == "PresetTourRamp") {
      continue;  // a label, a count and ramps ptzd has none of: read, never kept
    }
    if (part == "NodeToken") {
      if (text != "node" + std::to_string(*camera)) {
        return refuse(token + " belongs to node" + std::to_string(*camera));
      }
    } else if (part == "DefaultContinuousPanTiltVelocitySpace" ||
               part == "DefaultContinuousZoomVelocitySpace") {
      const char* space =
          part == "DefaultContinuousZoomVelocitySpace" ? ZOOM_VELOCITY : PAN_TILT_VELOCITY;
      if (text != space) {
        return refuse(std::string(part) + " is " + space + " only");
      }
    } else if (part == "DefaultPTZSpeed") {
      if (!speed_unchanged(node)) {
        return refuse("ptzd keeps no default speed: a move's speed is its velocity");
      }
    } else if (part == "DefaultPTZTimeout") {
      timeout = parse_duration(text);
      const auto longest = request.service.max_timeout();
      if (!timeout || timeout->count() <= 0 || *timeout > longest) {
        return refuse("DefaultPTZTimeout is above 0 and up to " + duration_text(longest));
      }
    } else {
      return refuse("ptzd cannot set " + std::string(part));
    }
  }
  if (timeout) {
    if (const auto outcome = request.service.set_default_timeout(*camera, *timeout); !outcome) {
      return fault_of(outcome);
    }
  }
  return std::string("<tptz:SetConfigurationResponse/>");
}

std::optional<OnvifAnswer> profile_operation(const OnvifRequest& request, int camera) {
  const auto& name = request.soap.name;
  auto& service = request.service;
  const auto operation = request.soap.operation;
  if (name == "ContinuousMove") {
    return continuous_move(request, camera);
  }
  if (name == "Stop") {
    const auto pan_tilt = stop_flag(operation, "PanTilt");
    const auto zoom = stop_flag(operation, "Zoom");
    if (!pan_tilt || !zoom) {
      return SoapFault::invalid_arg("ter:InvalidArgs", "PanTilt and Zoom are true or false");
    }
    return done(service.stop(camera, *pan_tilt, *zoom), "StopResponse");
  }
  if (name == "GetPresets") {
    std::string body = "<tptz:GetPresetsResponse>";
    for (const auto& preset : service.presets(camera)) {
      body += preset_xml(preset);
    }
    return body + "</tptz:GetPresetsResponse>";
  }
  if (name == "SetPreset") {
    std::optional<int> number;
    const std::string token = token_text(operation, "PresetToken").value_or("?");
    if (!token.empty()) {
      number = preset_number(token);
      if (!number) {
        return SoapFault::invalid_arg("ter:NoToken", "no preset '" + token + "'");
      }
    }
    const std::string preset_name = child_text(operation, "PresetName");
    if (preset_name.size() > 64) {
      return SoapFault::invalid_arg("ter:InvalidPresetName", "preset names are up to 64 bytes");
    }
    Preset stored;
    const auto outcome = service.store_preset(camera, preset_name, number, stored);
    if (!outcome) {
      return fault_of(outcome);
    }
    return "<tptz:SetPresetResponse><tptz:PresetToken>" + stored.token() +
           "</tptz:PresetToken></tptz:SetPresetResponse>";
  }
  if (name == "RemovePreset" || name == "GotoPreset") {
    const std::string token = token_text(operation, "PresetToken").value_or("");
    const auto number = preset_number(token);
    if (!number) {
      return SoapFault::invalid_arg("ter:NoToken", "no preset '" + token + "'");
    }
    return name == "GotoPreset"
               ? done(service.goto_preset(camera, *number), "GotoPresetResponse")
               : done(service.remove_preset(camera, *number), "RemovePresetResponse");
  }
  if (name == "GotoHomePosition") {
    const auto outcome = service.goto_home(camera);
    if (outcome.kind == Outcome::not_found) {
      return SoapFault::invalid_arg("ter:NoHomePosition", outcome.message);
    }
    return done(outcome, "GotoHomePositionResponse");
  }
  if (name == "SetHomePosition") {
    return done(service.set_home(camera), "SetHomePositionResponse");
  }
  if (name == "GetStatus") {
    return status_xml(service, camera);
  }
  if (name == "SendAuxiliaryCommand") {
    return send_auxiliary_command(request, camera);
  }
  return std::nullopt;
}

}  // namespace

std::optional<OnvifAnswer> ptz_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  const auto& service = request.service;
  const auto operation = request.soap.operation;
  if (name == "GetNodes") {
    std::string body = "<tptz:GetNodesResponse>";
    for (const int camera : service.cameras()) {
      body += node_xml(camera, "tptz:PTZNode");
    }
    return body + "</tptz:GetNodesResponse>";
  }
  if (name == "GetNode") {
    const std::string token = token_text(operation, "NodeToken").value_or("");
    const auto camera = camera_of_token(service, token, "node");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoEntity", "no PTZ node '" + token + "'");
    }
    return "<tptz:GetNodeResponse>" + node_xml(*camera, "tptz:PTZNode") + "</tptz:GetNodeResponse>";
  }
  if (name == "GetConfigurations") {
    std::string body = "<tptz:GetConfigurationsResponse>";
    for (const int camera : service.cameras()) {
      body += ptz_configuration_xml(request, camera, "tptz:PTZConfiguration");
    }
    return body + "</tptz:GetConfigurationsResponse>";
  }
  if (name == "GetConfiguration" || name == "GetConfigurationOptions") {
    const bool options = name == "GetConfigurationOptions";
    const std::string token =
        token_text(operation, options ? "ConfigurationToken" : "PTZConfigurationToken")
            .value_or("");
    const auto camera = camera_of_token(service, token, "ptz");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoConfig", "no PTZ configuration '" + token + "'");
    }
    if (!options) {
      return "<tptz:GetConfigurationResponse>" +
             ptz_configuration_xml(request, *camera, "tptz:PTZConfiguration") +
             "</tptz:GetConfigurationResponse>";
    }
    return "<tptz:GetConfigurationOptionsResponse><tptz:PTZConfigurationOptions><tt:Spaces>" +
           spaces() + "</tt:Spaces><tt:PTZTimeout><tt:Min>" +
           duration_text(std::chrono::milliseconds(1)) + "</tt:Min><tt:Max>" +
           duration_text(service.max_timeout()) +
           "</tt:Max></tt:PTZTimeout></tptz:PTZConfigurationOptions>"
           "</tptz:GetConfigurationOptionsResponse>";
  }
  if (name == "GetServiceCapabilities") {
    return "<tptz:GetServiceCapabilitiesResponse>" + ptz_capabilities("tptz:Capabilities") +
           "</tptz:GetServiceCapabilitiesResponse>";
  }
  if (name == "SetConfiguration") {
    return set_configuration(request);
  }
  if (name == "GetCompatibleConfigurations") {
    const std::string token = token_text(operation, "ProfileToken").value_or("");
    const auto camera = camera_of_token(service, token, "cam");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'");
    }
    // A profile moves its own camera only.
    return "<tptz:GetCompatibleConfigurationsResponse>" +
           ptz_configuration_xml(request, *camera, "tptz:PTZConfiguration") +
           "</tptz:GetCompatibleConfigurationsResponse>";
  }
  static const std::set<std::string> with_profile{
      "ContinuousMove", "Stop",      "GetPresets",       "SetPreset",       "RemovePreset",
      "GotoPreset",     "GetStatus", "GotoHomePosition", "SetHomePosition", "SendAuxiliaryCommand"};
  if (with_profile.count(name) != 0) {
    const std::string token = token_text(operation, "ProfileToken").value_or("");
    const auto camera = camera_of_token(service, token, "cam");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'");
    }
    return profile_operation(request, *camera);
  }
  return std::nullopt;
}

}  // namespace ptzd
