// The PTZ service's nodes and configurations, one of each per camera: the
// spaces each node moves in with their ranges, the configuration a profile
// holds, its options, and the one part of it a client may set.
#include <cmath>
#include <cstdio>
#include <set>

#include "ptzd/auxiliary_commands.hpp"
#include "ptzd/onvif_ptz.hpp"

namespace ptzd {
namespace {

std::string n(int camera) { return std::to_string(camera); }

std::string number(double value) {
  // printf writes infinity as "inf", but xs:float spells it INF and -INF, so unbounded ranges are
  // written by hand.
  if (std::isinf(value)) {
    return value < 0 ? "-INF" : "INF";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value + 0.0);  // + 0.0: never "-0"
  return text;
}

// `axis` is the element's name without its prefix, such as "XRange"; Min and Max go through
// number(), so either end may be infinite.
std::string range_xml(const char* axis, Range range) {
  return std::string("<tt:") + axis + "><tt:Min>" + number(range.min) + "</tt:Min><tt:Max>" +
         number(range.max) + "</tt:Max></tt:" + axis + ">";
}

// A space with a single axis, such as zoom, has no `y` and gets no YRange. `element` comes without
// a prefix, as tt is added here.
std::string space_xml(const char* element, const SpaceRanges& space) {
  return std::string("<tt:") + element + "><tt:URI>" + space.uri + "</tt:URI>" +
         range_xml("XRange", space.x) + (space.y ? range_xml("YRange", *space.y) : "") +
         "</tt:" + element + ">";
}

// The schema has no wrapper for a list of spaces: the same element is repeated once per space, and
// an empty list adds nothing.
std::string spaces_xml(const char* element, const std::vector<SpaceRanges>& spaces) {
  std::string xml;
  for (const auto& space : spaces) {
    xml += space_xml(element, space);
  }
  return xml;
}

// Every space the node moves in, in the schema's order: positions and
// translations for this dome's tilt, then the continuous velocities and the
// speeds, whose ranges do not depend on the dome.
std::string spaces(const OnvifRequest& request, int camera) {
  // Absolute and relative spaces come from the dome's own tilt range, so two cameras may list
  // different limits.
  const auto listed = position_spaces(dome_geometry(request.desk, camera).tilt);
  // Velocities are signed because they carry the direction, speeds are not. VELOCITY matches what
  // ContinuousMove accepts, so changing one means changing the other.
  constexpr Range VELOCITY{-1.0, 1.0};
  constexpr Range SPEED{0.0, 1.0};
  return spaces_xml("AbsolutePanTiltPositionSpace", listed.absolute_pan_tilt) +
         spaces_xml("AbsoluteZoomPositionSpace", listed.absolute_zoom) +
         spaces_xml("RelativePanTiltTranslationSpace", listed.relative_pan_tilt) +
         spaces_xml("RelativeZoomTranslationSpace", listed.relative_zoom) +
         space_xml("ContinuousPanTiltVelocitySpace", {PAN_TILT_VELOCITY, VELOCITY, VELOCITY}) +
         space_xml("ContinuousZoomVelocitySpace", {ZOOM_VELOCITY, VELOCITY, std::nullopt}) +
         space_xml("PanTiltSpeedSpace", {PAN_TILT_SPEED, SPEED, std::nullopt}) +
         space_xml("ZoomSpeedSpace", {ZOOM_SPEED, SPEED, std::nullopt});
}

// The spaces a move uses when its vector names none, as each profile's
// configuration names them; a client may send them back, never others.
struct DefaultSpace {
  // The element's local name: written with the tt prefix in the configuration and compared without
  // a prefix when a client sends it back.
  const char* part;
  // The one URI accepted for this part, compared as exact text.
  const char* uri;
};
// One table both writes the configuration and checks SetConfiguration, so what ptzd states is what
// it takes back. The rows stand in the schema's order, which is also the order they are written
// in. "PantTilt" in the first row is the ONVIF schema's own spelling; correcting it would give
// clients an element they do not know.
constexpr DefaultSpace DEFAULT_SPACES[] = {
    {"DefaultAbsolutePantTiltPositionSpace", space::PAN_TILT_POSITION_GENERIC},
    {"DefaultAbsoluteZoomPositionSpace", space::ZOOM_POSITION_GENERIC},
    {"DefaultRelativePanTiltTranslationSpace", space::PAN_TILT_TRANSLATION_FOV},
    {"DefaultRelativeZoomTranslationSpace", space::ZOOM_TRANSLATION_GENERIC},
    {"DefaultContinuousPanTiltVelocitySpace", PAN_TILT_VELOCITY},
    {"DefaultContinuousZoomVelocitySpace", ZOOM_VELOCITY},
};

// Points into the constant table, so the result stays valid and is not to be freed. A null result
// means the part is no default space, and set_configuration goes on to its other cases.
const DefaultSpace* default_space(std::string_view part) {
  for (const auto& space : DEFAULT_SPACES) {
    if (part == space.part) {
      return &space;
    }
  }
  return nullptr;
}

// Lists the commands for the node, one element each. A client whose command is refused by
// SendAuxiliaryCommand is referred to this list.
std::string auxiliary_xml() {
  std::string xml;
  for (const auto& command : auxiliary_commands()) {
    xml += "<tt:AuxiliaryCommands>" + command + "</tt:AuxiliaryCommands>";
  }
  return xml;
}

// `element` carries its own prefix, unlike in the helpers above. Camera 3 becomes token "node3",
// the same token its configuration names as NodeToken and GetNode looks up.
std::string node_xml(const OnvifRequest& request, int camera, const char* element) {
  return std::string("<") + element + " token=\"node" + n(camera) +
         R"(" FixedHomePosition="false" GeoMove="false"><tt:Name>camera )" + n(camera) +
         "</tt:Name><tt:SupportedPTZSpaces>" + spaces(request, camera) +
         "</tt:SupportedPTZSpaces><tt:MaximumNumberOfPresets>" + std::to_string(MAX_PRESETS) +
         "</tt:MaximumNumberOfPresets><tt:HomeSupported>true</tt:HomeSupported>" + auxiliary_xml() +
         "</" + element + ">";
}

// A speed as GetConfiguration states it: ptzd keeps none of its own (a
// Pelco D preset recall has no speed; a move's speed is its velocity), so
// only the one stated may be sent back.
bool speed_unchanged(pugi::xml_node speed) {
  // A configuration without DefaultPTZSpeed asks for no change.
  if (!speed) {
    return true;
  }
  auto component = [](pugi::xml_node vector, std::string_view axis, float wanted) {
    // Exact comparison of floats is sound here because the wanted values, 0.5 and 1, have exact
    // binary forms: "0.5", "0.50" and "5e-1" all match.
    const auto value = parse_xs_float(attribute(vector, axis).value());
    return value && *value == wanted;
  };
  auto in_space = [](pugi::xml_node vector, const char* space) {
    const auto given = attribute(vector, "space");
    // A vector that names no space means the default one, so only a different space counts as a
    // change.
    return !given || std::string_view(given.value()) == space;
  };
  const auto pan_tilt = child(speed, "PanTilt");
  const auto zoom = child(speed, "Zoom");
  // PanTilt and Zoom are judged apart, and a missing one counts as unchanged. A PanTilt that is
  // present must match in both x and y. The values repeat those written by ptz_configuration_xml
  // and must change together with them, or clients could no longer send back what they were given.
  return (!pan_tilt || (component(pan_tilt, "x", 0.5F) && component(pan_tilt, "y", 0.5F) &&
                        in_space(pan_tilt, PAN_TILT_SPEED))) &&
         (!zoom || (component(zoom, "x", 1.0F) && in_space(zoom, ZOOM_SPEED)));
}

// The move timeout a client may set; every other part of the configuration
// stays as ptzd states it, and a request that changes one is refused whole.
OnvifAnswer set_configuration(const OnvifRequest& request) {
  // Walks all parts first and calls the desk only after the loop, so a refused part leaves the
  // timeout as it was, even if a valid DefaultPTZTimeout came before it.
  const auto configuration = child(request.soap.operation, "PTZConfiguration");
  const std::string token = attribute(configuration, "token").value();
  const auto camera = camera_of_token(request.desk, token, "ptz");
  if (!camera) {
    return SoapFault::invalid_arg("ter:NoConfig", "no PTZ configuration '" + token + "'");
  }
  auto refuse = [](const std::string& why) {
    return SoapFault::invalid_arg("ter:ConfigModify", why);
  };
  std::optional<std::chrono::milliseconds> timeout;
  for (auto node = configuration.first_child(); !node.empty(); node = node.next_sibling()) {
    // Only elements are parts; text or comments between them would otherwise reach the final
    // refusal.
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
      // Each configuration is tied to the node of its own camera: ptz2 accepts "node2" and refuses
      // "node1".
      if (text != "node" + std::to_string(*camera)) {
        return refuse(token + " belongs to node" + std::to_string(*camera));
      }
    } else if (const auto* space = default_space(part)) {
      if (text != space->uri) {
        return refuse(std::string(part) + " is " + space->uri + " only");
      }
    } else if (part == "DefaultPTZSpeed") {
      if (!speed_unchanged(node)) {
        return refuse("ptzd keeps no default speed: a move's speed is its velocity");
      }
    } else if (part == "DefaultPTZTimeout") {
      // Only remembered here; it takes effect after the loop. Zero, negative and too long values
      // are refused, and `timeout` is not read unless the text parsed.
      timeout = parse_duration(text);
      const auto longest = request.desk.max_timeout();
      if (!timeout || timeout->count() <= 0 || *timeout > longest) {
        return refuse("DefaultPTZTimeout is above 0 and up to " + duration_text(longest));
      }
    } else {
      // Parts not handled above are refused and not skipped, so a client is not told that a
      // setting was taken when it was not.
      return refuse("ptzd cannot set " + std::string(part));
    }
  }
  // Without a timeout, a request that repeats the stated configuration succeeds and changes
  // nothing. The desk can still refuse a timeout, and its outcome then becomes the fault.
  if (timeout) {
    if (const auto outcome = request.desk.set_default_timeout(*camera, *timeout); !outcome) {
      return ptz_fault(outcome);
    }
  }
  return std::string("<tptz:SetConfigurationResponse/>");
}

}  // namespace

// Also used for media profiles, which is why the caller gives the element with its prefix. For
// camera 2 it states token "ptz2" and node "node2". The timeout is the only value read from the
// desk; the remaining parts are fixed or follow from the camera's number, in the schema's order.
std::string ptz_configuration_xml(const OnvifRequest& request, int camera, const char* element) {
  std::string defaults;
  for (const auto& space : DEFAULT_SPACES) {
    defaults += std::string("<tt:") + space.part + ">" + space.uri + "</tt:" + space.part + ">";
  }
  return std::string("<") + element + " token=\"ptz" + n(camera) + "\"><tt:Name>ptz" + n(camera) +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:NodeToken>node" + n(camera) +
         "</tt:NodeToken>" + defaults +
         R"(<tt:DefaultPTZSpeed><tt:PanTilt x="0.5" y="0.5" space=")" + PAN_TILT_SPEED +
         R"("/><tt:Zoom x="1" space=")" + ZOOM_SPEED +
         "\"/></tt:DefaultPTZSpeed><tt:DefaultPTZTimeout>" +
         duration_text(request.desk.default_timeout(camera)) + "</tt:DefaultPTZTimeout></" +
         element + ">";
}

// Answers the operations that need no move. An empty result passes the name on to the caller,
// which then tries the moves.
std::optional<OnvifAnswer> ptz_configuration_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  const auto& desk = request.desk;
  const auto operation = request.soap.operation;
  if (name == "GetNodes") {
    std::string body = "<tptz:GetNodesResponse>";
    for (const int camera : desk.cameras()) {
      body += node_xml(request, camera, "tptz:PTZNode");
    }
    return body + "</tptz:GetNodesResponse>";
  }
  if (name == "GetNode") {
    const std::string token = token_text(operation, "NodeToken").value_or("");
    // The prefix tells the kinds of token apart: "node1" is looked up here, while a configuration
    // is "ptz1" and a profile "cam1".
    const auto camera = camera_of_token(desk, token, "node");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoEntity", "no PTZ node '" + token + "'");
    }
    return "<tptz:GetNodeResponse>" + node_xml(request, *camera, "tptz:PTZNode") +
           "</tptz:GetNodeResponse>";
  }
  if (name == "GetConfigurations") {
    std::string body = "<tptz:GetConfigurationsResponse>";
    for (const int camera : desk.cameras()) {
      body += ptz_configuration_xml(request, camera, "tptz:PTZConfiguration");
    }
    return body + "</tptz:GetConfigurationsResponse>";
  }
  if (name == "GetConfiguration" || name == "GetConfigurationOptions") {
    // The two operations share the lookup and its fault, but name their token element differently,
    // so the name must be chosen before the token is read.
    const bool options = name == "GetConfigurationOptions";
    const std::string token =
        token_text(operation, options ? "ConfigurationToken" : "PTZConfigurationToken")
            .value_or("");
    const auto camera = camera_of_token(desk, token, "ptz");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoConfig", "no PTZ configuration '" + token + "'");
    }
    if (!options) {
      return "<tptz:GetConfigurationResponse>" +
             ptz_configuration_xml(request, *camera, "tptz:PTZConfiguration") +
             "</tptz:GetConfigurationResponse>";
    }
    // The timeout range states what set_configuration accepts: above 0, which in whole
    // milliseconds starts at 1, and up to the desk's max_timeout. The spaces are those the
    // camera's node lists.
    return "<tptz:GetConfigurationOptionsResponse><tptz:PTZConfigurationOptions><tt:Spaces>" +
           spaces(request, *camera) + "</tt:Spaces><tt:PTZTimeout><tt:Min>" +
           duration_text(std::chrono::milliseconds(1)) + "</tt:Min><tt:Max>" +
           duration_text(desk.max_timeout()) +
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
    // The token here is a profile's, so the lookup uses "cam" and the fault is NoProfile, where
    // the operations above look for nodes and configurations.
    const std::string token = token_text(operation, "ProfileToken").value_or("");
    const auto camera = camera_of_token(desk, token, "cam");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'");
    }
    // A profile moves its own camera only.
    return "<tptz:GetCompatibleConfigurationsResponse>" +
           ptz_configuration_xml(request, *camera, "tptz:PTZConfiguration") +
           "</tptz:GetCompatibleConfigurationsResponse>";
  }
  return std::nullopt;
}

}  // namespace ptzd
