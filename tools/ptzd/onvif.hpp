// ONVIF over SOAP: the device, media and PTZ services of one line, each
// camera a media profile "camN" with its own video source "vsN", PTZ node
// "nodeN" and PTZ configuration "ptzN".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "ptzd/auth.hpp"
#include "ptzd/camera_desk.hpp"
#include "ptzd/event_hub.hpp"
#include "ptzd/http_message.hpp"
#include "ptzd/soap.hpp"
#include "ptzd/stream_source.hpp"

namespace ptzd {

struct DeviceIdentity {
  std::string name = "ptzd";
  std::string version;
  std::string serial;       // stable for the line
  std::string listen_host;  // for addresses when a request names no Host
  int listen_port = 0;
  std::string scheme = "http";  // "https" when the server speaks TLS
  std::map<int, StreamSource> streams;
  std::map<int, StreamLogin> stream_logins;  // put into the URIs clients get
  std::map<int, std::string> snapshots;      // camera -> snapshot URI
};

// Where a request came to and from, and the events it may reach.
struct OnvifRoute {
  std::string path;    // "/onvif/ptz_service", a subscription's own address
  std::string remote;  // the client's address
  EventHub* events = nullptr;
};

struct OnvifRequest {
  const SoapRequest& soap;
  CameraDesk& desk;
  const DeviceIdentity& identity;
  std::string base;  // "http://HOST:PORT" (or https), as the client reached us
  const OnvifRoute& route;
};

// The body of the response, the fault that answers the request, or an
// answer that waits (a pull of events).
using OnvifAnswer = std::variant<std::string, SoapFault, std::shared_ptr<LongPoll>>;

// Each returns nothing when the operation is not its own.
std::optional<OnvifAnswer> device_operation(const OnvifRequest& request);
std::optional<OnvifAnswer> media_operation(const OnvifRequest& request);
std::optional<OnvifAnswer> media2_operation(const OnvifRequest& request);
std::optional<OnvifAnswer> ptz_operation(const OnvifRequest& request);
std::optional<OnvifAnswer> imaging_operation(const OnvifRequest& request);
// The event service and its subscriptions (onvif_events.cpp).
std::optional<OnvifAnswer> event_operation(const OnvifRequest& request);

// Whether `name` is an operation of one of the ONVIF WSDLs ptzd speaks
// (onvif_operations.cpp): one ptzd does not answer is not offered.
bool known_operation(std::string_view ns, std::string_view name);

// Whether the client reached ptzd over TLS.
inline bool tls_served(const OnvifRequest& request) { return request.base.starts_with("https:"); }

// Each service's capabilities as `element` (onvif_capabilities.cpp), for
// GetServiceCapabilities and GetServices alike.
std::string device_capabilities(const OnvifRequest& request, const char* element);
std::string media_capabilities(const OnvifRequest& request, const char* element);
std::string media2_capabilities(const OnvifRequest& request, const char* element);
std::string ptz_capabilities(const char* element);
std::string events_capabilities();
std::string imaging_capabilities();
bool has_streams(const DeviceIdentity& identity);
bool has_snapshots(const DeviceIdentity& identity);

// The generic spaces of ONVIF PTZ that the media and PTZ services name.
inline constexpr const char* PAN_TILT_VELOCITY =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
inline constexpr const char* ZOOM_VELOCITY =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
inline constexpr const char* PAN_TILT_SPEED =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
inline constexpr const char* ZOOM_SPEED =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";

// The service paths GetServices and GetCapabilities name.
inline constexpr const char* DEVICE_PATH = "/onvif/device_service";
inline constexpr const char* MEDIA_PATH = "/onvif/media_service";
inline constexpr const char* PTZ_PATH = "/onvif/ptz_service";
inline constexpr const char* MEDIA2_PATH = "/onvif/media2_service";
inline constexpr const char* IMAGING_PATH = "/onvif/imaging_service";
inline constexpr const char* EVENTS_PATH = "/onvif/events_service";
// A subscription's address: this and its id.
inline constexpr const char* SUBSCRIPTION_PATH = "/onvif/events_service/subscription/";

namespace ns {
inline constexpr const char* IMAGING = "http://www.onvif.org/ver20/imaging/wsdl";
inline constexpr const char* EVENTS = "http://www.onvif.org/ver10/events/wsdl";
inline constexpr const char* NOTIFICATION = "http://docs.oasis-open.org/wsn/b-2";
inline constexpr const char* ADDRESSING = "http://www.w3.org/2005/08/addressing";
}  // namespace ns

struct OnvifReply {
  int status = 200;
  std::string body;
  std::string operation;  // for the log
  std::string user;
  std::string note;                     // what happened, for the log
  bool challenge = false;               // no credentials at all: offer HTTP digest too
  std::shared_ptr<LongPoll> long_poll;  // the answer comes later, from it
};

// A whole request, from its text to the reply: parse, authenticate (by
// WS-UsernameToken, or by `http_user` when HTTP digest already passed),
// dispatch. Never throws for anything a client sends.
OnvifReply answer_onvif(const std::string& text, CameraDesk& desk, Authenticator& auth,
                        const DeviceIdentity& identity, const std::string& base,
                        const std::string& http_user, const OnvifRoute& route = {});

// Shared pieces of the services.
std::optional<int> camera_of_token(const CameraDesk& desk, const std::string& token,
                                   std::string_view prefix);
// xs:dateTime in UTC with the 'Z', to the second.
std::string utc_time(std::chrono::system_clock::time_point time);
std::string profile_xml(const OnvifRequest& request, int camera, const char* element);
std::string video_source_configuration(const DeviceIdentity& identity, int camera,
                                       const std::string& element);
// "<tt:Width>..</tt:Width><tt:Height>..</tt:Height>" of camera's stream,
// 0x0 when its size was not given.
std::string resolution_xml(const DeviceIdentity& identity, int camera);
// The stream URI as a client gets it, with the camera's login when the
// credentials file has one.
std::optional<std::string> client_stream_uri(const DeviceIdentity& identity, int camera);
// GetStreamUri's or GetSnapshotUri's address for `camera`, for media and
// media2 alike: the URI, or the fault that says which option would give one.
std::variant<std::string, SoapFault> media_uri(const DeviceIdentity& identity,
                                               const std::string& token, int camera, bool snapshot);
std::string ptz_configuration_xml(const OnvifRequest& request, int camera, const char* element);
// Values by their XML Schema lexical forms (onvif_values.cpp), nothing
// when the text is not one. xs:duration ("PT1S", "PT0.5S", "PT1M30S",
// "P0DT1.5S") to the millisecond, and nothing for a negative one or one
// beyond a million seconds.
std::optional<std::chrono::milliseconds> parse_duration(const std::string& whole);
std::string duration_text(std::chrono::milliseconds time);
// xs:float: "1", "-0.5", ".5", "1e0", "+1", "INF", "-INF", "NaN"; never
// "0x1", "1abc", "nan" or "inf". Out of a float's range is infinite.
std::optional<float> parse_xs_float(std::string_view text);
// xs:boolean: "true", "false", "1", "0".
std::optional<bool> parse_xs_boolean(std::string_view text);

}  // namespace ptzd
