// SOAP 1.2 as ONVIF uses it, by hand: parse a request envelope, find the
// operation and the security header, and write responses and faults. No
// DTD is ever processed: a request carrying one is refused outright.
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace ptzd {

inline constexpr std::size_t MAX_REQUEST = std::size_t{64} * 1024;

struct SoapFault {
  std::string code;     // "s:Sender" or "s:Receiver"
  std::string subcode;  // "ter:NotAuthorized", "ter:ActionNotSupported", ...
  std::string reason;
  int http_status = 400;  // 400 for the sender's faults, 500 for ours
  std::string detail;     // a second-level subcode, "ter:NoProfile", or empty
  // XML for the fault's s:Detail, or empty; with it, the detail and the
  // subcodes may use the prefixes wsnt, wsrf-bf and tev too.
  std::string detail_element;

  static SoapFault sender(std::string subcode, std::string reason);
  static SoapFault receiver(std::string subcode, std::string reason);
  // ter:InvalidArgVal with a further subcode: "ter:NoProfile", ...
  static SoapFault invalid_arg(std::string subcode, std::string reason);
  // The receiver's ter:Action with a further subcode:
  // "ter:ConfigurationConflict", ...
  static SoapFault action(std::string subcode, std::string reason);
};

struct SoapRequest {
  pugi::xml_document document;
  pugi::xml_node header;     // may be empty
  pugi::xml_node operation;  // the first element in the body
  std::string name;          // its local name: "ContinuousMove"
  std::string ns;            // its namespace URI
};

// Parses `text` into `request`, or says which fault answers it.
std::optional<SoapFault> parse_soap(std::string_view text, SoapRequest& request);

// A whole response envelope around `body` (which may use the prefixes tds,
// trt, tr2, tptz, tt, ter, s, wsa, d, dn).
[[nodiscard]] std::string soap_envelope(const std::string& body, const std::string& header = "");
[[nodiscard]] std::string soap_fault(const SoapFault& fault);

// Element helpers, by local name whatever the prefix.
[[nodiscard]] std::string_view local_name(const char* qualified);
[[nodiscard]] pugi::xml_node child(pugi::xml_node parent, std::string_view local);
[[nodiscard]] std::string child_text(pugi::xml_node parent, std::string_view local);
// A token's text exactly as sent: nothing trimmed, every piece of text
// joined (a comment inside does not hide what follows it). Nothing when
// the element holds elements; "" when there is no such element.
[[nodiscard]] std::optional<std::string> token_text(pugi::xml_node parent, std::string_view local);
[[nodiscard]] std::string namespace_of(pugi::xml_node element);
// An attribute by local name.
[[nodiscard]] pugi::xml_attribute attribute(pugi::xml_node element, std::string_view local);
[[nodiscard]] std::string xml_escape(std::string_view text);

namespace ns {
inline constexpr const char* SOAP = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* DEVICE = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* MEDIA = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char* PTZ = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr const char* MEDIA2 = "http://www.onvif.org/ver20/media/wsdl";
inline constexpr const char* SCHEMA = "http://www.onvif.org/ver10/schema";
inline constexpr const char* ERROR = "http://www.onvif.org/ver10/error";
}  // namespace ns

}  // namespace ptzd
