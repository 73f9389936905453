// The media service: one profile per camera, each with a video source and
// encoder that state the camera's own stream as --stream gave it (size and
// encoding), and the camera's PTZ configuration.
#include "ptzd/onvif.hpp"

namespace ptzd {
namespace {

// Builds the media service's XML from the camera number, which n turns into text, and from what
// the DeviceIdentity knows of that camera's stream. The number is part of each token, so camera 3
// has profile cam3, source vs3, source configuration vsc3 and encoder vec3, and media_operation
// gets from a token back to its camera through camera_of_token. profile_xml joins the
// configurations into one profile, while media_uri finds the address of a stream or snapshot. No
// state is changed by any operation here.
std::string n(int camera) { return std::to_string(camera); }

}  // namespace

namespace {

// Null both when the camera has no stream and when its stream was given without a form, so callers
// test for null only. The pointer leads into identity and is good only as long as that entry
// stays.
const StreamForm* stream_form(const DeviceIdentity& identity, int camera) {
  const auto stream = identity.streams.find(camera);
  return stream == identity.streams.end() || !stream->second.form ? nullptr : &*stream->second.form;
}

}  // namespace

// The login is merged in only when one is stored for this camera; otherwise the URI is returned as
// configured.
std::optional<std::string> client_stream_uri(const DeviceIdentity& identity, int camera) {
  const auto stream = identity.streams.find(camera);
  if (stream == identity.streams.end()) {
    return std::nullopt;
  }
  const auto login = identity.stream_logins.find(camera);
  return login == identity.stream_logins.end() ? stream->second.uri
                                               : uri_with_login(stream->second.uri, login->second);
}

std::variant<std::string, SoapFault> media_uri(const DeviceIdentity& identity,
                                               const std::string& token, int camera,
                                               bool snapshot) {
  std::optional<std::string> uri;
  if (snapshot) {
    const auto found = identity.snapshots.find(camera);
    if (found != identity.snapshots.end()) {
      // A snapshot URI is handed out as stored, without the login that client_stream_uri may add
      // to a stream's.
      uri = found->second;
    }
  } else {
    uri = client_stream_uri(identity, camera);
  }
  if (!uri) {
    // The reason names the option to start with: for camera 2 and token cam2 it reads "no stream
    // for cam2 (start ptzd with --stream 2=URI)".
    return SoapFault::receiver("ter:ActionNotSupported",
                               "no " + std::string(snapshot ? "snapshot" : "stream") + " for " +
                                   token + " (start ptzd with " +
                                   (snapshot ? "--snapshot " : "--stream ") + n(camera) + "=URI)");
  }
  return *uri;
}

// Gives only the two inner elements; the caller supplies the Resolution element around them.
std::string resolution_xml(const DeviceIdentity& identity, int camera) {
  const auto* form = stream_form(identity, camera);
  // 0x0 where the installer gave no size: ptzd does not know the picture.
  return "<tt:Width>" + n(form != nullptr ? form->width : 0) + "</tt:Width><tt:Height>" +
         n(form != nullptr ? form->height : 0) + "</tt:Height>";
}

// The element name is a parameter because the same content serves as tt:VideoSourceConfiguration
// inside a profile and as trt:Configurations in a list.
std::string video_source_configuration(const DeviceIdentity& identity, int camera,
                                       const std::string& element) {
  const auto* form = stream_form(identity, camera);
  // SourceToken has to match the vs token that GetVideoSources gives out. The bounds start at 0,0
  // and cover the whole picture, or are 0 by 0 when its size is unknown.
  return "<" + element + " token=\"vsc" + n(camera) + "\"><tt:Name>vsc" + n(camera) +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:SourceToken>vs" + n(camera) +
         R"(</tt:SourceToken><tt:Bounds x="0" y="0" width=")" +
         n(form != nullptr ? form->width : 0) + "\" height=\"" +
         n(form != nullptr ? form->height : 0) + "\"/></" + element + ">";
}

namespace {

// The media service's encodings are JPEG, MPEG4 and H264: a profile whose
// stream is H.265, or of a form nobody told ptzd, carries no encoder here
// (media2 states it).
std::string video_encoder_configuration(const DeviceIdentity& identity, int camera) {
  const auto* form = stream_form(identity, camera);
  // An empty string simply leaves the element out of the profile. The null test must come first,
  // as the encoding is read through the pointer.
  if (form == nullptr || form->encoding == "H265") {
    return "";
  }
  // Size and encoding come from the stream's form; quality, multicast and session timeout are
  // fixed values that do not reflect the camera. The encoding goes in as it stands, so it must
  // already be spelled as the service expects.
  return "<tt:VideoEncoderConfiguration token=\"vec" + n(camera) + "\"><tt:Name>vec" + n(camera) +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>" + form->encoding +
         "</tt:Encoding><tt:Resolution>" + resolution_xml(identity, camera) +
         "</tt:Resolution><tt:Quality>5</tt:Quality><tt:Multicast><tt:Address>"
         "<tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address>"
         "<tt:Port>0</tt:Port><tt:TTL>0</tt:TTL><tt:AutoStart>false</tt:AutoStart>"
         "</tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
         "</tt:VideoEncoderConfiguration>";
}

// The token is handed back even when no camera matches, so that the caller's fault can quote it. A
// missing ProfileToken becomes an empty string.
std::optional<int> profile_camera(const OnvifRequest& request, std::string& token) {
  token = token_text(request.soap.operation, "ProfileToken").value_or("");
  return camera_of_token(request.desk, token, "cam");
}

SoapFault no_profile(const std::string& token) {
  return SoapFault::invalid_arg("ter:NoProfile", "no profile '" + token + "'");
}

}  // namespace

// The configurations follow the order of the ONVIF schema: video source, encoder, then PTZ.
// fixed="true" tells clients that the profile cannot be deleted.
std::string profile_xml(const OnvifRequest& request, int camera, const char* element) {
  return std::string("<") + element + " token=\"cam" + n(camera) +
         R"(" fixed="true"><tt:Name>cam)" + n(camera) + "</tt:Name>" +
         video_source_configuration(request.identity, camera, "tt:VideoSourceConfiguration") +
         video_encoder_configuration(request.identity, camera) +
         ptz_configuration_xml(request, camera, "tt:PTZConfiguration") + "</" + element + ">";
}

std::optional<OnvifAnswer> media_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  const auto& desk = request.desk;
  if (name == "GetProfiles") {
    std::string body = "<trt:GetProfilesResponse>";
    // Without cameras the loop adds nothing, and the response is an empty list, not a fault.
    for (const int camera : desk.cameras()) {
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
    for (const int camera : desk.cameras()) {
      // The frame rate is a constant 25 and is not taken from the stream; only the resolution
      // follows what is known of the camera.
      body += "<trt:VideoSources token=\"vs" + n(camera) +
              "\"><tt:Framerate>25</tt:Framerate><tt:Resolution>" +
              resolution_xml(request.identity, camera) + "</tt:Resolution></trt:VideoSources>";
    }
    return body + "</trt:GetVideoSourcesResponse>";
  }
  if (name == "GetVideoSourceConfigurations") {
    std::string body = "<trt:GetVideoSourceConfigurationsResponse>";
    for (const int camera : desk.cameras()) {
      body += video_source_configuration(request.identity, camera, "trt:Configurations");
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
    // Reached only with a valid profile, so an unknown token gets NoProfile for removal too.
    if (name == "RemovePTZConfiguration") {
      return SoapFault::action("ter:ConfigurationConflict",
                               "profile " + token + " is camera " + n(*camera) +
                                   "'s own and keeps its PTZ configuration");
    }
    const std::string configuration =
        token_text(request.soap.operation, "ConfigurationToken").value_or("");
    const auto owner = camera_of_token(desk, configuration, "ptz");
    if (!owner) {
      return SoapFault::invalid_arg("ter:NoConfig", "no PTZ configuration '" + configuration + "'");
    }
    // With profile cam1 and configuration ptz2 the owner is 2 and the camera 1, so the client is
    // told "ptz2 moves camera 2, not camera 1 of profile cam1".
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
    // Both operations share this path. The name is put into the response's element names below,
    // which works because it can only be one of these two here.
    const bool snapshot = name == "GetSnapshotUri";
    auto found = media_uri(request.identity, token, *camera, snapshot);
    // The variant holds either a fault or the URI, so the fault has to be ruled out before the
    // string is moved out below.
    if (auto* fault = std::get_if<SoapFault>(&found)) {
      return *fault;
    }
    const auto uri = std::get<std::string>(std::move(found));
    // The URI is escaped because an ampersand in its query would otherwise break the XML.
    return "<trt:" + name + "Response><trt:MediaUri><tt:Uri>" + xml_escape(uri) +
           "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
           "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout>"
           "</trt:MediaUri></trt:" +
           name + "Response>";
  }
  return std::nullopt;
}

}  // namespace ptzd
