// Media2, for clients of the newer media service: the same profiles as the
// media service (one per camera, "camN", holding its video source and PTZ
// configuration) and the same stream addresses.
#include "ptzd/onvif.hpp"

namespace ptzd {
namespace {

std::string n(int camera) { return std::to_string(camera); }

// The configuration types a GetProfiles asks for: none named is all.
bool wants(pugi::xml_node operation, std::string_view type) {
  bool named = false;
  for (auto node = operation.first_child(); !node.empty(); node = node.next_sibling()) {
    if (local_name(node.name()) == "Type") {
      named = true;
      const std::string text = node.child_value();
      if (text == "All" || text == type) {
        return true;
      }
    }
  }
  return !named;
}

// The stream's encoder as the installer gave it. Clients pair a profile's
// video source with its encoder to find its stream and give up on a profile
// without one, so a stream of unknown form keeps an encoder that says so:
// its name, no encoding and a 0x0 resolution.
std::string video_encoder_configuration(const DeviceIdentity& identity, int camera) {
  const auto stream = identity.streams.find(camera);
  const StreamForm* form =
      stream == identity.streams.end() || !stream->second.form ? nullptr : &*stream->second.form;
  return "<tr2:VideoEncoder token=\"vec" + n(camera) + "\"><tt:Name>" +
         (form != nullptr ? "vec" + n(camera) : "vec" + n(camera) + " of unknown form") +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>" +
         (form != nullptr ? form->encoding : std::string()) + "</tt:Encoding><tt:Resolution>" +
         resolution_xml(identity, camera) +
         "</tt:Resolution><tt:Quality>5</tt:Quality>"
         "</tr2:VideoEncoder>";
}

std::string media2_profile(const OnvifRequest& request, int camera) {
  const auto operation = request.soap.operation;
  std::string configurations;
  if (wants(operation, "VideoSource")) {
    configurations += video_source_configuration(request.identity, camera, "tr2:VideoSource");
  }
  // Clients pair a profile's video source with its encoder to find its
  // stream, and give up on a profile that has no encoder.
  if (wants(operation, "VideoEncoder")) {
    configurations += video_encoder_configuration(request.identity, camera);
  }
  if (wants(operation, "PTZ")) {
    configurations += ptz_configuration_xml(request, camera, "tr2:PTZ");
  }
  return "<tr2:Profiles token=\"cam" + n(camera) + R"(" fixed="true"><tr2:Name>cam)" + n(camera) +
         "</tr2:Name>" +
         (configurations.empty()
              ? ""
              : "<tr2:Configurations>" + configurations + "</tr2:Configurations>") +
         "</tr2:Profiles>";
}

}  // namespace

std::optional<OnvifAnswer> media2_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  const auto& desk = request.desk;
  const auto operation = request.soap.operation;
  if (name == "GetServiceCapabilities") {
    return "<tr2:GetServiceCapabilitiesResponse>" +
           media2_capabilities(request, "tr2:Capabilities") +
           "</tr2:GetServiceCapabilitiesResponse>";
  }
  if (name == "GetProfiles") {
    std::vector<int> cameras = desk.cameras();
    if (!child(operation, "Token").empty()) {
      const std::string token = token_text(operation, "Token").value_or("");
      const auto camera = camera_of_token(desk, token, "cam");
      if (!camera) {
        return SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'");
      }
      cameras = {*camera};
    }
    std::string body = "<tr2:GetProfilesResponse>";
    for (const int camera : cameras) {
      body += media2_profile(request, camera);
    }
    return body + "</tr2:GetProfilesResponse>";
  }
  if (name == "GetVideoSourceConfigurations") {
    std::vector<int> cameras = desk.cameras();
    for (const char* by : {"ConfigurationToken", "ProfileToken"}) {
      if (!child(operation, by)) {
        continue;
      }
      const std::string token = token_text(operation, by).value_or("");
      const bool profile = std::string_view(by) == "ProfileToken";
      const auto camera = camera_of_token(desk, token, profile ? "cam" : "vsc");
      if (!camera) {
        return profile ? SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'")
                       : SoapFault::invalid_arg("ter:NoConfig",
                                                "no video source configuration '" + token + "'");
      }
      cameras = {*camera};
    }
    std::string body = "<tr2:GetVideoSourceConfigurationsResponse>";
    for (const int camera : cameras) {
      body += video_source_configuration(request.identity, camera, "tr2:Configurations");
    }
    return body + "</tr2:GetVideoSourceConfigurationsResponse>";
  }
  if (name == "GetStreamUri" || name == "GetSnapshotUri") {
    const std::string token = token_text(operation, "ProfileToken").value_or("");
    const auto camera = camera_of_token(desk, token, "cam");
    if (!camera) {
      return SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'");
    }
    const bool snapshot = name == "GetSnapshotUri";
    if (!snapshot) {
      // ptzd hands out the camera's own RTSP address, nothing else.
      const std::string protocol = child_text(operation, "Protocol");
      if (protocol != "RTSP" && protocol != "RtspUnicast") {
        return SoapFault::invalid_arg("ter:InvalidStreamSetup",
                                      "the stream is RTSP only, not '" + protocol + "'");
      }
    }
    auto found = media_uri(request.identity, token, *camera, snapshot);
    if (auto* fault = std::get_if<SoapFault>(&found)) {
      return *fault;
    }
    const auto uri = std::get<std::string>(std::move(found));
    return "<tr2:" + name + "Response><tr2:Uri>" + xml_escape(uri) + "</tr2:Uri></tr2:" + name +
           "Response>";
  }
  return std::nullopt;
}

}  // namespace ptzd
