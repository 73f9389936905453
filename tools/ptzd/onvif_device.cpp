// The device service: who the device is, where its other services are,
// its clock, scopes and network interface.
#include <arpa/inet.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "ptzd/onvif.hpp"

namespace ptzd {
namespace {

// The value is escaped but the name is written as it stands, so pass plain text as the value,
// never finished XML: its markup would be escaped as well.
std::string tag(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + xml_escape(value) + "</" + name + ">";
}

// `capabilities` is finished XML and goes in unescaped. When it is empty the whole
// tds:Capabilities element is left out, which is how services() answers a client that did not ask
// for them.
std::string service_entry(const OnvifRequest& request, const char* ns, const char* path, int major,
                          int minor, const std::string& capabilities) {
  return "<tds:Service>" + tag("tds:Namespace", ns) + tag("tds:XAddr", request.base + path) +
         (capabilities.empty() ? "" : "<tds:Capabilities>" + capabilities + "</tds:Capabilities>") +
         "<tds:Version><tt:Major>" + std::to_string(major) + "</tt:Major><tt:Minor>" +
         std::to_string(minor) + "</tt:Minor></tds:Version></tds:Service>";
}

std::string date_and_time() {
  // The clock is read once, so the time and the date belong to the same second even around
  // midnight.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // Plain integers without leading zeros: five past the hour gives Minute 5, not 05.
  auto number = [](const char* name, int value) {
    return std::string("<tt:") + name + ">" + std::to_string(value) + "</tt:" + name + ">";
  };
  // tm_year counts from 1900 and tm_mon from 0, so 130 and 0 become year 2030 and month 1.
  const std::string time =
      "<tt:Time>" + number("Hour", utc.tm_hour) + number("Minute", utc.tm_min) +
      number("Second", utc.tm_sec) + "</tt:Time><tt:Date>" + number("Year", utc.tm_year + 1900) +
      number("Month", utc.tm_mon + 1) + number("Day", utc.tm_mday) + "</tt:Date>";
  // The zone is UTC0, so the local time is the same text as the UTC time.
  return "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
         "<tt:DateTimeType>NTP</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings>"
         "<tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
         "<tt:UTCDateTime>" +
         time + "</tt:UTCDateTime><tt:LocalDateTime>" + time +
         "</tt:LocalDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>";
}

std::string capabilities(const OnvifRequest& request) {
  // Addresses are built on request.base, so a client is sent back to the host and scheme it
  // already reached. The TLS 1.2 and RTSP flags come from the same helpers as the newer
  // capabilities text; the other flags are written out in both places, so change them together.
  // The sections follow the order of the ONVIF schema, which is a sequence. Media2 has no section
  // here, and clients find it through GetServices.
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
         "<tt:Security><tt:TLS1.1>false</tt:TLS1.1><tt:TLS1.2>" +
         std::string(tls_served(request) ? "true" : "false") +
         "</tt:TLS1.2>"
         "<tt:OnboardKeyGeneration>false</tt:OnboardKeyGeneration><tt:AccessPolicyConfig>false</"
         "tt:AccessPolicyConfig><tt:X.509Token>false</tt:X.509Token><tt:SAMLToken>false</"
         "tt:SAMLToken><tt:KerberosToken>false</tt:KerberosToken><tt:RELToken>false</"
         "tt:RELToken></tt:Security></tt:Device>"
         "<tt:Events>" +
         tag("tt:XAddr", request.base + EVENTS_PATH) +
         "<tt:WSSubscriptionPolicySupport>false</tt:WSSubscriptionPolicySupport>"
         "<tt:WSPullPointSupport>true</tt:WSPullPointSupport>"
         "<tt:WSPausableSubscriptionManagerInterfaceSupport>false"
         "</tt:WSPausableSubscriptionManagerInterfaceSupport></tt:Events>"
         "<tt:Imaging>" +
         tag("tt:XAddr", request.base + IMAGING_PATH) +
         "</tt:Imaging>"
         "<tt:Media>" +
         tag("tt:XAddr", request.base + MEDIA_PATH) +
         "<tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast>"
         "<tt:RTP_TCP>false</tt:RTP_TCP><tt:RTP_RTSP_TCP>" +
         (has_streams(request.identity) ? "true" : "false") +
         "</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media>"
         "<tt:PTZ>" +
         tag("tt:XAddr", request.base + PTZ_PATH) +
         "</tt:PTZ></tds:Capabilities></tds:GetCapabilitiesResponse>";
}

std::string services(const OnvifRequest& request) {
  const auto include = parse_xs_boolean(child_text(request.soap.operation, "IncludeCapability"));
  // An absent IncludeCapability, or text that is not an xs:boolean, counts as false.
  const bool with = include.value_or(false);
  // Inside this function the name hides capabilities() above. The texts are built either way; this
  // only decides whether service_entry gets the text or an empty string.
  auto capabilities = [with](const std::string& text) { return with ? text : std::string(); };
  return "<tds:GetServicesResponse>" +
         service_entry(request, ns::DEVICE, DEVICE_PATH, 2, 0,
                       capabilities(device_capabilities(request, "tds:Capabilities"))) +
         service_entry(request, ns::MEDIA, MEDIA_PATH, 2, 0,
                       capabilities(media_capabilities(request, "trt:Capabilities"))) +
         service_entry(request, ns::MEDIA2, MEDIA2_PATH, 2, 0,
                       capabilities(media2_capabilities(request, "tr2:Capabilities"))) +
         service_entry(request, ns::PTZ, PTZ_PATH, 2, 0,
                       capabilities(ptz_capabilities("tptz:Capabilities"))) +
         service_entry(request, ns::EVENTS, EVENTS_PATH, 2, 0,
                       capabilities(events_capabilities())) +
         service_entry(request, ns::IMAGING, IMAGING_PATH, 2, 0,
                       capabilities(imaging_capabilities())) +
         "</tds:GetServicesResponse>";
}

// The name servers the host's resolver uses, as it reads them.
std::string dns_information() {
  std::string servers;
  std::ifstream resolv("/etc/resolv.conf");
  std::string line;
  // `count` grows only for servers that are written out, so comments and other settings do not use
  // up the eight. If the file cannot be opened, the first getline fails and the list stays empty.
  for (int count = 0; std::getline(resolv, line) && count < 8;) {
    std::istringstream words(line);
    std::string keyword;
    std::string address;
    // Drops blank lines, a keyword with nothing after it, and settings such as "search". Words
    // after the address are ignored.
    if (!(words >> keyword >> address) || keyword != "nameserver") {
      continue;
    }
    // A colon occurs in IPv6 addresses and not in IPv4 ones, so it settles the family before
    // parsing.
    const bool v6 = address.find(':') != std::string::npos;
    // Large enough for either family; only whether the parse succeeds matters, and the bytes are
    // not used.
    in6_addr parsed{};
    // Text that is not a numeric address is skipped, and so is one with a zone, such as
    // "fe80::1%eth0", which inet_pton does not accept.
    if (::inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), &parsed) != 1) {
      continue;
    }
    servers += std::string("<tt:DNSManual><tt:Type>") + (v6 ? "IPv6" : "IPv4") + "</tt:Type>" +
               tag(v6 ? "tt:IPv6Address" : "tt:IPv4Address", address) + "</tt:DNSManual>";
    ++count;
  }
  // With no servers found the answer is still complete, just without DNSManual entries.
  return "<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>false</tt:FromDHCP>" + servers +
         "</tds:DNSInformation></tds:GetDNSResponse>";
}

std::string host_of(const std::string& base) {
  auto host = base.substr(base.find("//") + 2);
  if (!host.empty() && host.front() == '[') {
    return host.substr(1, host.find(']') - 1);
  }
  // Without a port, find gives npos and the whole rest is the host.
  return host.substr(0, host.find(':'));
}

bool is_https(const std::string& base) { return base.rfind("https://", 0) == 0; }

// The port the client reached: after the host, else its scheme's own.
std::string port_of(const std::string& base) {
  const auto host = base.substr(base.find("//") + 2);
  const auto colon = host.rfind(':');
  const auto bracket = host.rfind(']');
  // The last colon marks a port only if it comes after any bracket. In "[::1]" it lies inside the
  // address, so the scheme's default is used; in "[::1]:8443" it follows the bracket and the port
  // is "8443".
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
    return is_https(base) ? "443" : "80";
  }
  return host.substr(colon + 1);
}

}  // namespace

// Compares the name with each operation in turn, case and all, and the first match returns. The
// namespace was already checked by answer_onvif, so only the name is looked at here.
std::optional<OnvifAnswer> device_operation(const OnvifRequest& request) {
  const auto& name = request.soap.name;
  const auto& identity = request.identity;
  // Needs nothing from the request, and may be reached by a client that has not signed in.
  if (name == "GetSystemDateAndTime") {
    return date_and_time();
  }
  if (name == "GetDeviceInformation") {
    return "<tds:GetDeviceInformationResponse>" + tag("tds:Manufacturer", "vazedada") +
           tag("tds:Model", "ptzd Pelco D line") + tag("tds:FirmwareVersion", identity.version) +
           tag("tds:SerialNumber", identity.serial) +
           tag("tds:HardwareId", request.desk.line_name()) + "</tds:GetDeviceInformationResponse>";
  }
  if (name == "GetCapabilities") {
    return capabilities(request);
  }
  if (name == "GetServices") {
    return services(request);
  }
  // The same text and element name as in GetServices, so the two answers cannot differ.
  if (name == "GetServiceCapabilities") {
    return "<tds:GetServiceCapabilitiesResponse>" +
           device_capabilities(request, "tds:Capabilities") +
           "</tds:GetServiceCapabilitiesResponse>";
  }
  if (name == "GetNTP") {
    // ptzd sets no time servers: the host keeps its own clock.
    return std::string(
        "<tds:GetNTPResponse><tds:NTPInformation><tt:FromDHCP>false</tt:FromDHCP>"
        "</tds:NTPInformation></tds:GetNTPResponse>");
  }
  if (name == "GetDNS") {
    return dns_information();
  }
  if (name == "GetNetworkProtocols") {
    return std::string("<tds:GetNetworkProtocolsResponse><tds:NetworkProtocols><tt:Name>") +
           (is_https(request.base) ? "HTTPS" : "HTTP") + "</tt:Name><tt:Enabled>true</tt:Enabled>" +
           tag("tt:Port", port_of(request.base)) +
           "</tds:NetworkProtocols></tds:GetNetworkProtocolsResponse>";
  }
  // Answered with a fault of its own so that the client learns the reason; returning nothing would
  // leave answer_onvif to send a general one.
  if (name == "SetSystemDateAndTime") {
    return SoapFault::sender("ter:OperationProhibited",
                             "the clock is the host's: ptzd reads it and never sets it");
  }
  if (name == "GetScopes") {
    std::string scopes;
    // The element type is spelled out because the last item is a std::string built at run time
    // while the others are literals. That item carries the configured name, and tag() escapes it
    // with the rest.
    for (const std::string& item : std::initializer_list<std::string>{
             "onvif://www.onvif.org/type/ptz", "onvif://www.onvif.org/type/video_encoder",
             "onvif://www.onvif.org/Profile/Streaming", "onvif://www.onvif.org/hardware/ptzd",
             "onvif://www.onvif.org/name/" + identity.name}) {
      scopes += "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef>" + tag("tt:ScopeItem", item) +
                "</tds:Scopes>";
    }
    return "<tds:GetScopesResponse>" + scopes + "</tds:GetScopesResponse>";
  }
  // The address is the host part of what the client used, without brackets or port. The interface
  // name, hardware address, MTU and prefix length are constant text, not read from the host.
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
  // Nothing here means "not mine", not failure: answer_onvif then chooses between "not supported"
  // and "unknown".
  return std::nullopt;
}

}  // namespace ptzd
