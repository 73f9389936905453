// The device service: who the device is, where its other services are,
// its clock, scopes and network interface.
#include <ctime>

#include "onvif.hpp"

namespace ptzd {
namespace {

std::string tag(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + xml_escape(value) + "</" + name + ">";
}

std::string service_entry(const OnvifRequest& request, const char* ns, const char* path, int major,
                          int minor) {
  return "<tds:Service>" + tag("tds:Namespace", ns) + tag("tds:XAddr", request.base + path) +
         "<tds:Version><tt:Major>" + std::to_string(major) + "</tt:Major><tt:Minor>" +
         std::to_string(minor) + "</tt:Minor></tds:Version></tds:Service>";
}

std::string date_and_time() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  auto number = [](const char* name, int value) {
    return std::string("<tt:") + name + ">" + std::to_string(value) + "</tt:" + name + ">";
  };
  const std::string time =
      "<tt:Time>" + number("Hour", utc.tm_hour) + number("Minute", utc.tm_min) +
      number("Second", utc.tm_sec) + "</tt:Time><tt:Date>" + number("Year", utc.tm_year + 1900) +
      number("Month", utc.tm_mon + 1) + number("Day", utc.tm_mday) + "</tt:Date>";
  return "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
         "<tt:DateTimeType>NTP</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings>"
         "<tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
         "<tt:UTCDateTime>" +
         time + "</tt:UTCDateTime><tt:LocalDateTime>" + time +
         "</tt:LocalDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>";
}

std::string capabilities(const OnvifRequest& request) {
  return "<tds:GetCapabilitiesResponse><tds:Capabilities>"
         "<tt:Device>" +
         tag("tt:XAddr", request.base + DEVICE_PATH) +
         "<tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false</"
         "tt:ZeroConfiguration><tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>false</tt:DynDNS>"
         "</tt:Network><tt:System><tt:DiscoveryResolve>false</tt:DiscoveryResolve>"
         "<tt:DiscoveryBye>false</tt:DiscoveryBye><tt:RemoteDiscovery>false</tt:RemoteDiscovery>"
         "<tt:SystemBackup>false</tt:SystemBackup><tt:SystemLogging>false</tt:SystemLogging>"
         "<tt:FirmwareUpgrade>false</tt:FirmwareUpgrade><tt:SupportedVersions><tt:Major>2</"
         "tt:Major><tt:Minor>0</tt:Minor></tt:SupportedVersions></tt:System>"
         "<tt:Security><tt:TLS1.1>false</tt:TLS1.1><tt:TLS1.2>false</tt:TLS1.2>"
         "<tt:OnboardKeyGeneration>false</tt:OnboardKeyGeneration><tt:AccessPolicyConfig>false</"
         "tt:AccessPolicyConfig><tt:X.509Token>false</tt:X.509Token><tt:SAMLToken>false</"
         "tt:SAMLToken><tt:KerberosToken>false</tt:KerberosToken><tt:RELToken>false</"
         "tt:RELToken></tt:Security></tt:Device>"
         "<tt:Media>" +
         tag("tt:XAddr", request.base + MEDIA_PATH) +
         "<tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast>"
         "<tt:RTP_TCP>true</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP>"
         "</tt:StreamingCapabilities></tt:Media>"
         "<tt:PTZ>" +
         tag("tt:XAddr", request.base + PTZ_PATH) +
         "</tt:PTZ></tds:Capabilities></tds:GetCapabilitiesResponse>";
}

std::string host_of(const std::string& base) {
  auto host = base.substr(base.find("//") + 2);
  if (!host.empty() && host.front() == '[') {
    return host.substr(1, host.find(']') - 1);
  }
  return host.substr(0, host.find(':'));
}

}  // namespace

std::optional<OnvifAnswer> device_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  const auto& identity = request.identity;
  if (name == "GetSystemDateAndTime") {
    return date_and_time();
  }
  if (name == "GetDeviceInformation") {
    return "<tds:GetDeviceInformationResponse>" + tag("tds:Manufacturer", "vazedada") +
           tag("tds:Model", "ptzd Pelco D line") + tag("tds:FirmwareVersion", identity.version) +
           tag("tds:SerialNumber", identity.serial) +
           tag("tds:HardwareId", request.service.line_name()) +
           "</tds:GetDeviceInformationResponse>";
  }
  if (name == "GetCapabilities") {
    return capabilities(request);
  }
  if (name == "GetServices") {
    return "<tds:GetServicesResponse>" + service_entry(request, ns::DEVICE, DEVICE_PATH, 2, 0) +
           service_entry(request, ns::MEDIA, MEDIA_PATH, 2, 0) +
           service_entry(request, ns::PTZ, PTZ_PATH, 2, 0) +
           service_entry(request, ns::EVENTS, EVENTS_PATH, 2, 0) +
           service_entry(request, ns::IMAGING, IMAGING_PATH, 2, 0) + "</tds:GetServicesResponse>";
  }
  if (name == "GetScopes") {
    std::string scopes;
    for (const std::string& item : std::initializer_list<std::string>{
             "onvif://www.onvif.org/type/ptz", "onvif://www.onvif.org/type/video_encoder",
             "onvif://www.onvif.org/Profile/Streaming", "onvif://www.onvif.org/hardware/ptzd",
             "onvif://www.onvif.org/name/" + identity.name}) {
      scopes += "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef>" + tag("tt:ScopeItem", item) +
                "</tds:Scopes>";
    }
    return "<tds:GetScopesResponse>" + scopes + "</tds:GetScopesResponse>";
  }
  if (name == "GetNetworkInterfaces") {
    return "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"eth0\">"
           "<tt:Enabled>true</tt:Enabled><tt:Info><tt:Name>eth0</tt:Name>"
           "<tt:HwAddress>00:00:00:00:00:00</tt:HwAddress><tt:MTU>1500</tt:MTU></tt:Info>"
           "<tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual>" +
           tag("tt:Address", host_of(request.base)) +
           "<tt:PrefixLength>24</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP>"
           "</tt:Config></tt:IPv4></tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>";
  }
  if (name == "GetHostname") {
    return "<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP>" +
           tag("tt:Name", identity.name) + "</tds:HostnameInformation></tds:GetHostnameResponse>";
  }
  return std::nullopt;
}

}  // namespace ptzd
