// The media service: one profile per camera, each with a video source and
// encoder that stand for the camera's own stream (given with --stream), and
// the camera's PTZ configuration.
#include "onvif.hpp"

namespace ptzd {
namespace {

std::string n(int camera) { return std::to_string(camera); }

}  // namespace

std::string video_source_configuration(int camera, const std::string& element) {
  return "<" + element + " token=\"vsc" + n(camera) + "\"><tt:Name>vsc" + n(camera) +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:SourceToken>vs" + n(camera) +
         "</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/></" +
         element + ">";
}

namespace {

std::string video_encoder_configuration(int camera) {
  return "<tt:VideoEncoderConfiguration token=\"vec" + n(camera) + "\"><tt:Name>vec" + n(camera) +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding>"
         "<tt:Resolution><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height></tt:Resolution>"
         "<tt:Quality>5</tt:Quality><tt:RateControl><tt:FrameRateLimit>25</tt:FrameRateLimit>"
         "<tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>4096</tt:BitrateLimit>"
         "</tt:RateControl><tt:H264><tt:GovLength>50</tt:GovLength>"
         "<tt:H264Profile>Main</tt:H264Profile></tt:H264><tt:Multicast><tt:Address>"
         "<tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address>"
         "<tt:Port>0</tt:Port><tt:TTL>0</tt:TTL><tt:AutoStart>false</tt:AutoStart>"
         "</tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
         "</tt:VideoEncoderConfiguration>";
}

std::optional<int> profile_camera(const OnvifRequest& request, std::string& token) {
  token = token_text(request.soap.operation, "ProfileToken").value_or("");
  return camera_of_token(request.service, token, "cam");
}

SoapFault no_profile(const std::string& token) {
  return SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'");
}

}  // namespace

std::string ptz_configuration_xml(const OnvifRequest& request, int camera, const char* element) {
  return std::string("<") + element + " token=\"ptz" + n(camera) + "\"><tt:Name>ptz" + n(camera) +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:NodeToken>node" + n(camera) +
         "</tt:NodeToken><tt:DefaultContinuousPanTiltVelocitySpace>" + PAN_TILT_VELOCITY +
         "</tt:DefaultContinuousPanTiltVelocitySpace><tt:DefaultContinuousZoomVelocitySpace>" +
         ZOOM_VELOCITY +
         "</tt:DefaultContinuousZoomVelocitySpace><tt:DefaultPTZSpeed><tt:PanTilt x=\"0.5\" "
         "y=\"0.5\" space=\"" +
         PAN_TILT_SPEED + "\"/><tt:Zoom x=\"1\" space=\"" + ZOOM_SPEED +
         "\"/></tt:DefaultPTZSpeed><tt:DefaultPTZTimeout>" +
         duration_text(request.service.default_timeout(camera)) + "</tt:DefaultPTZTimeout></" +
         element + ">";
}

std::string profile_xml(const OnvifRequest& request, int camera, const char* element) {
  return std::string("<") + element + " token=\"cam" + n(camera) +
         "\" fixed=\"true\"><tt:Name>cam" + n(camera) + "</tt:Name>" +
         video_source_configuration(camera, "tt:VideoSourceConfiguration") +
         video_encoder_configuration(camera) +
         ptz_configuration_xml(request, camera, "tt:PTZConfiguration") + "</" + element + ">";
}

std::optional<OnvifAnswer> media_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  const auto& service = request.service;
  if (name == "GetProfiles") {
    std::string body = "<trt:GetProfilesResponse>";
    for (const int camera : service.cameras()) {
      body += profile_xml(request, camera, "trt:Profiles");
    }
    return body + "</trt:GetProfilesResponse>";
  }
  if (name == "GetProfile") {
    std::string token;
    const auto camera = profile_camera(request, token);
    if (!camera) {
      return no_profile(token);
    }
    return "<trt:GetProfileResponse>" + profile_xml(request, *camera, "trt:Profile") +
           "</trt:GetProfileResponse>";
  }
  if (name == "GetVideoSources") {
    std::string body = "<trt:GetVideoSourcesResponse>";
    for (const int camera : service.cameras()) {
      body += "<trt:VideoSources token=\"vs" + n(camera) +
              "\"><tt:Framerate>25</tt:Framerate><tt:Resolution><tt:Width>1920</tt:Width>"
              "<tt:Height>1080</tt:Height></tt:Resolution></trt:VideoSources>";
    }
    return body + "</trt:GetVideoSourcesResponse>";
  }
  if (name == "GetVideoSourceConfigurations") {
    std::string body = "<trt:GetVideoSourceConfigurationsResponse>";
    for (const int camera : service.cameras()) {
      body += video_source_configuration(camera, "trt:Configurations");
    }
    return body + "</trt:GetVideoSourceConfigurationsResponse>";
  }
  if (name == "GetServiceCapabilities") {
    return "<trt:GetServiceCapabilitiesResponse>" +
           media_capabilities(request, "trt:Capabilities") +
           "</trt:GetServiceCapabilitiesResponse>";
  }
  if (name == "AddPTZConfiguration" || name == "RemovePTZConfiguration") {
    std::string token;
    const auto camera = profile_camera(request, token);
    if (!camera) {
      return no_profile(token);
    }
    if (name == "RemovePTZConfiguration") {
      return SoapFault::action("ter:ConfigurationConflict",
                               "profile " + token + " is camera " + n(*camera) +
                                   "'s own and keeps its PTZ configuration");
    }
    const std::string configuration =
        token_text(request.soap.operation, "ConfigurationToken").value_or("");
    const auto owner = camera_of_token(service, configuration, "ptz");
    if (!owner) {
      return SoapFault::invalid_arg("ter:NoConfig", "no PTZ configuration '" + configuration + "'");
    }
    if (*owner != *camera) {
      return SoapFault::action("ter:ConfigurationConflict",
                               configuration + " moves camera " + n(*owner) + ", not camera " +
                                   n(*camera) + " of profile " + token);
    }
    // Already there: each profile holds its own camera's configuration.
    return std::string("<trt:AddPTZConfigurationResponse/>");
  }
  if (name == "GetStreamUri" || name == "GetSnapshotUri") {
    std::string token;
    const auto camera = profile_camera(request, token);
    if (!camera) {
      return no_profile(token);
    }
    const bool snapshot = name == "GetSnapshotUri";
    const auto& uris = snapshot ? request.identity.snapshots : request.identity.streams;
    const auto uri = uris.find(*camera);
    if (uri == uris.end()) {
      return SoapFault::receiver("ter:ActionNotSupported",
                                 "no " + std::string(snapshot ? "snapshot" : "stream") + " for " +
                                     token + " (start ptzd with " +
                                     (snapshot ? "--snapshot " : "--stream ") + n(*camera) +
                                     "=URI)");
    }
    return "<trt:" + name + "Response><trt:MediaUri><tt:Uri>" + xml_escape(uri->second) +
           "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
           "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout>"
           "</trt:MediaUri></trt:" +
           name + "Response>";
  }
  return std::nullopt;
}

}  // namespace ptzd
