/*
 * Turns request text into a SoapRequest and builds the response and fault text that goes back.
 * parse_soap checks the raw text for size, document types and forbidden characters before pugixml
 * sees it, then finds the header and the operation with child and namespace_of. A problem comes
 * back as a SoapFault value, which soap_fault writes out through soap_envelope. Elements and
 * attributes are matched by local name, so a client may choose its own prefixes. The functions
 * share no state, and the nodes they return belong to the document they were found in.
 */
#include "ptzd/soap.hpp"

#include <algorithm>
#include <cctype>

namespace ptzd {
namespace {

bool contains_nocase(std::string_view text, std::string_view needle) {
  const auto* const found =
      std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
        // toupper is defined only for unsigned char values and EOF, so a char that may be negative
        // is cast first.
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
      });
  return found != text.end();
}

// A character XML 1.0 allows in a document.
bool xml_char(unsigned long code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The first character, raw or written as a reference (&#0;, &#x1;), that
// XML does not allow: control characters would otherwise reach a token
// or a name, and a NUL would cut one short ("cam1&#0;" read as "cam1").
// `bad` is the reference as written, or the byte's code.
bool forbidden_character(std::string_view text, std::string& bad) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Tab, line feed and carriage return are below 0x20 too, but xml_char lets them pass. Byte
    // 0x1F is reported as U+001F: 1 from the high four bits, F from the low four.
    if (byte < 0x20 && !xml_char(byte)) {
      bad = "U+00" + std::string(1, "0123456789ABCDEF"[byte >> 4]) + "0123456789ABCDEF"[byte & 15];
      return true;
    }
    if (text.compare(at, 2, "&#") != 0) {
      continue;
    }
    // Only a small x opens a hexadecimal reference in XML. After "&#X" no digit is found, so the
    // test below refuses it.
    const bool in_hex = at + 2 < text.size() && text[at + 2] == 'x';
    std::size_t digit = at + (in_hex ? 3 : 2);
    unsigned long code = 0;
    const std::size_t first = digit;
    while (digit < text.size() && std::isxdigit(static_cast<unsigned char>(text[digit])) != 0 &&
           (in_hex || std::isdigit(static_cast<unsigned char>(text[digit])) != 0)) {
      const auto value =
          static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(text[digit])) != 0
                                         ? text[digit] - '0'
                                         : std::tolower(text[digit]) - 'a' + 10);
      // Holding the value at 0x110000, one past the last code point, keeps a long run of digits
      // from wrapping round to an allowed code. Once there, each further digit leaves it at
      // 0x110000, which xml_char refuses.
      code = std::min(code * (in_hex ? 16 : 10) + value, 0x110000UL);  // past the last
      ++digit;
    }
    // Refuses a reference without digits, without its semicolon, or to a character XML does not
    // allow. For "&#0;" digit stops 3 past at, so 4 characters are quoted; a long run of digits is
    // cut at 16.
    if (digit == first || digit >= text.size() || text[digit] != ';' || !xml_char(code)) {
      bad = std::string(text.substr(at, std::min<std::size_t>(digit - at + 1, 16)));
      return true;
    }
  }
  return false;
}

}  // namespace

SoapFault SoapFault::sender(std::string subcode, std::string reason) {
  // The fields are filled by position, so this order must follow the members of SoapFault.
  return {"s:Sender", std::move(subcode), std::move(reason), 400, {}, {}};
}
SoapFault SoapFault::receiver(std::string subcode, std::string reason) {
  return {"s:Receiver", std::move(subcode), std::move(reason), 500, {}, {}};
}
// The caller's subcode goes into detail, below the fixed one: "ter:NoProfile" gives s:Sender, then
// ter:InvalidArgVal, then ter:NoProfile.
SoapFault SoapFault::invalid_arg(std::string subcode, std::string reason) {
  return {"s:Sender", "ter:InvalidArgVal", std::move(reason), 400, std::move(subcode), {}};
}

SoapFault SoapFault::action(std::string subcode, std::string reason) {
  return {"s:Receiver", "ter:Action", std::move(reason), 500, std::move(subcode), {}};
}

// Returns a view into `qualified`, which must outlive it. "tt:Name" gives "Name"; a name without a
// colon comes back whole.
std::string_view local_name(const char* qualified) {
  const std::string_view name(qualified);
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children only and returns the first match, or a null node. pugixml accepts calls
// on a null node, so lookups can be chained without a test between them.
pugi::xml_node child(pugi::xml_node parent, std::string_view local) {
  for (auto node = parent.first_child(); !node.empty(); node = node.next_sibling()) {
    if (node.type() == pugi::node_element && local_name(node.name()) == local) {
      return node;
    }
  }
  return {};
}

// Takes only the first piece of text in the element and trims the blanks around it. A missing, an
// empty and an all-blank element all give "", so a caller that must tell them apart needs child
// itself.
std::string child_text(pugi::xml_node parent, std::string_view local) {
  std::string text = child(parent, local).child_value();
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::optional<std::string> token_text(pugi::xml_node parent, std::string_view local) {
  std::string text;
  for (auto node = child(parent, local).first_child(); !node.empty(); node = node.next_sibling()) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      text += node.value();
    } else if (node.type() == pugi::node_element) {
      // An element among the text means this is not a plain token; nullopt keeps that case apart
      // from an empty one.
      return std::nullopt;
    }
  }
  return text;
}

pugi::xml_attribute attribute(pugi::xml_node element, std::string_view local) {
  for (auto attr = element.first_attribute(); !attr.empty(); attr = attr.next_attribute()) {
    // pugixml lists namespace declarations as attributes. The local name of xmlns:Name is Name, so
    // without this test a declaration could be returned in place of the real attribute.
    if (local_name(attr.name()) == local && std::string_view(attr.name()).substr(0, 5) != "xmlns") {
      return attr;
    }
  }
  return {};
}

std::string namespace_of(pugi::xml_node element) {
  const std::string_view name(element.name());
  const auto colon = name.find(':');
  const std::string wanted =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  // Climbs from the element towards the root, so the nearest declaration wins, as XML scoping
  // requires. For "s:Envelope" it looks for xmlns:s; a prefix declared nowhere gives "".
  for (auto node = element; !node.empty(); node = node.parent()) {
    if (const auto declared = node.attribute(wanted.c_str())) {
      return declared.value();
    }
  }
  return "";
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters are not XML; a name never needs them.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
          out += c;
        }
    }
  }
  return out;
}

// Returns nothing on success. Pass a fresh request, since operation is set only when the body
// holds an element. The header and operation nodes point into request.document and are good only
// as long as it is.
std::optional<SoapFault> parse_soap(std::string_view text, SoapRequest& request) {
  if (text.size() > MAX_REQUEST) {
    return SoapFault::sender("ter:WellFormed", "request larger than 64 KB");
  }
  // pugixml would skip a DTD rather than process it; refuse it instead, so
  // nothing downstream ever meets one.
  if (contains_nocase(text, "<!DOCTYPE") || contains_nocase(text, "<!ENTITY")) {
    return SoapFault::sender("ter:WellFormed", "document type declarations are not accepted");
  }
  if (std::string bad; forbidden_character(text, bad)) {
    return SoapFault::sender("ter:InvalidArgVal",
                             "the request holds a character XML does not allow: " + bad);
  }
  // load_buffer works on its own copy, so `text` need not outlive this call.
  const auto parsed = request.document.load_buffer(text.data(), text.size(),
                                                   pugi::parse_default & ~pugi::parse_doctype);
  if (!parsed) {
    return SoapFault::sender("ter:WellFormed",
                             std::string("malformed XML: ") + parsed.description());
  }
  const auto envelope = request.document.document_element();
  if (local_name(envelope.name()) != "Envelope" || namespace_of(envelope) != ns::SOAP) {
    return SoapFault::sender("ter:WellFormed", "not a SOAP 1.2 envelope");
  }
  request.header = child(envelope, "Header");
  // A missing Body gives a null node, which has no children, so it ends in the same fault as an
  // empty Body.
  const auto body = child(envelope, "Body");
  for (auto node = body.first_child(); !node.empty(); node = node.next_sibling()) {
    if (node.type() == pugi::node_element) {
      request.operation = node;
      break;
    }
  }
  if (!request.operation) {
    return SoapFault::sender("ter:WellFormed", "the envelope has no operation in its body");
  }
  request.name = local_name(request.operation.name());
  request.ns = namespace_of(request.operation);
  return std::nullopt;
}

// The body and header are inserted as XML, unescaped: callers pass plain values through xml_escape
// first. An empty header leaves out the s:Header element.
std::string soap_envelope(const std::string& body, const std::string& header) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
      " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
      " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
      " xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\""
      " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
      " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
      " xmlns:ter=\"http://www.onvif.org/ver10/error\""
      " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
      " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
      " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">";
  if (!header.empty()) {
    text += "<s:Header>" + header + "</s:Header>";
  }
  text += "<s:Body>" + body + "</s:Body></s:Envelope>\n";
  return text;
}

// Only the reason is escaped here. The codes and detail_element are written as markup, so text
// taken from a request belongs in the reason. A non-empty detail becomes a Subcode nested inside
// the first one.
std::string soap_fault(const SoapFault& fault) {
  const std::string detail = fault.detail.empty()
                                 ? std::string()
                                 : "<s:Subcode><s:Value>" + fault.detail + "</s:Value></s:Subcode>";
  const std::string details = fault.detail_element.empty()
                                  ? std::string()
                                  : "<s:Detail>" + fault.detail_element + "</s:Detail>";
  // The event service's faults name elements of their own namespaces.
  const std::string opening = fault.detail_element.empty()
                                  ? "<s:Fault>"
                                  : "<s:Fault xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
                                    " xmlns:wsrf-bf=\"http://docs.oasis-open.org/wsrf/bf-2\""
                                    " xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\">";
  return soap_envelope(opening + "<s:Code><s:Value>" + fault.code +
                       "</s:Value><s:Subcode><s:Value>" + fault.subcode + "</s:Value>" + detail +
                       "</s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">" +
                       xml_escape(fault.reason) + "</s:Text></s:Reason>" + details + "</s:Fault>");
}

}  // namespace ptzd
