// What each service offers, said once: GetServiceCapabilities of each
// service and GetServices with its capabilities read the same text, and
// GetCapabilities says the same in its older form.
#include "ptzd/event_hub.hpp"
#include "ptzd/onvif.hpp"

namespace ptzd {

bool has_streams(const DeviceIdentity& identity) { return !identity.streams.empty(); }

bool has_snapshots(const DeviceIdentity& identity) { return !identity.snapshots.empty(); }

std::string device_capabilities(const OnvifRequest& request, const char* element) {
  // Clients sign with WS-UsernameToken or HTTP digest, over TLS 1.2 or 1.3
  // when ptzd was given a certificate; ptzd has no network settings of its
  // own to change, no logs or firmware to hand out.
  return std::string("<") + element +
         "><tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" IPVersion6=\"false\" "
         "DynDNS=\"false\" Dot11Configuration=\"false\" HostnameFromDHCP=\"false\" NTP=\"0\"/>"
         "<tds:Security TLS1.0=\"false\" TLS1.1=\"false\" TLS1.2=\"" +
         (tls_served(request) ? "true" : "false") +
         "\" "
         "OnboardKeyGeneration=\"false\" AccessPolicyConfig=\"false\" "
         "DefaultAccessPolicy=\"false\" "
         "Dot1X=\"false\" RemoteUserHandling=\"false\" X.509Token=\"false\" SAMLToken=\"false\" "
         "KerberosToken=\"false\" UsernameToken=\"true\" HttpDigest=\"true\" RELToken=\"false\"/>"
         "<tds:System DiscoveryResolve=\"false\" DiscoveryBye=\"false\" RemoteDiscovery=\"false\" "
         "SystemBackup=\"false\" SystemLogging=\"false\" FirmwareUpgrade=\"false\" "
         "HttpFirmwareUpgrade=\"false\" HttpSystemBackup=\"false\" HttpSystemLogging=\"false\" "
         "HttpSupportInformation=\"false\"/></" +
         element + ">";
}

std::string media_capabilities(const OnvifRequest& request, const char* element) {
  const auto& identity = request.identity;
  const std::string profiles = std::to_string(request.desk.cameras().size());
  const std::string rtsp = has_streams(identity) ? "true" : "false";
  return std::string("<") + element + " SnapshotUri=\"" +
         (has_snapshots(identity) ? "true" : "false") +
         "\" Rotation=\"false\" VideoSourceMode=\"false\" OSD=\"false\">"
         "<trt:ProfileCapabilities MaximumNumberOfProfiles=\"" +
         profiles +
         R"("/><trt:StreamingCapabilities RTPMulticast="false" RTP_TCP="false" RTP_RTSP_TCP=")" +
         rtsp + R"(" NonAggregateControl="false" NoRTSPStreaming=")" +
         (has_streams(identity) ? "false" : "true") + "\"/></" + element + ">";
}

std::string media2_capabilities(const OnvifRequest& request, const char* element) {
  const auto& identity = request.identity;
  const std::string profiles = std::to_string(request.desk.cameras().size());
  return std::string("<") + element + " SnapshotUri=\"" +
         (has_snapshots(identity) ? "true" : "false") +
         "\" Rotation=\"false\" VideoSourceMode=\"false\" OSD=\"false\" TemporaryOSDText=\"false\" "
         "Mask=\"false\" SourceMask=\"false\"><tr2:ProfileCapabilities MaximumNumberOfProfiles=\"" +
         profiles + R"(" ConfigurationsSupported="VideoSource PTZ"/>)" +
         "<tr2:StreamingCapabilities RTSPStreaming=\"" +
         (has_streams(identity) ? "true" : "false") + R"(" RTPMulticast="false" RTP_RTSP_TCP=")" +
         (has_streams(identity) ? "true" : "false") +
         R"(" NonAggregateControl="false" AutoStartMulticast="false"/></)" + element + ">";
}

std::string ptz_capabilities(const char* element) {
  // GetStatus gives a position and a move status (an estimated position
  // says so); no image flip or reversal, as the node's spaces are the
  // dome's own.
  return std::string("<") + element +
         " EFlip=\"false\" Reverse=\"false\" GetCompatibleConfigurations=\"true\" "
         "MoveStatus=\"true\" StatusPosition=\"true\"/>";
}

std::string events_capabilities() {
  // Pull points only: no subscriptions pushed to a client's own address.
  return std::string("<tev:Capabilities xmlns:tev=\"") + ns::EVENTS +
         "\" WSSubscriptionPolicySupport=\"false\" "
         "WSPausableSubscriptionManagerInterfaceSupport=\"false\" MaxNotificationProducers=\"0\" "
         "MaxPullPoints=\"" +
         std::to_string(EventHub::Limits{}.total) + R"(" PersistentNotificationStorage="false"/>)";
}

std::string imaging_capabilities() {
  return std::string("<timg:Capabilities xmlns:timg=\"") + ns::IMAGING +
         R"(" ImageStabilization="false" Presets="false" AdaptablePreset="false"/>)";
}

}  // namespace ptzd
