// SOAP requests made by hand, as a client puts them on the wire: an
// envelope and a WS-UsernameToken header. The signing is the caller's (the
// tests use ptzd's own hashes, the benchmarks OpenSSL's), so this text
// needs no library.
#pragma once

#include <ctime>
#include <string>

namespace support {

// The time as a UsernameToken's Created says it, `shift_seconds` from now.
inline std::string utc_now(long shift_seconds = 0) {
  const std::time_t now = std::time(nullptr) + shift_seconds;
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A Security header with a PasswordDigest token: `password_digest` is
// base64(sha1(nonce + created + password)), `nonce` base64 too.
inline std::string username_token_header(const std::string& user,
                                         const std::string& password_digest,
                                         const std::string& nonce, const std::string& created) {
  return "<s:Header><wsse:Security "
         "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
         "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken><wsse:Username>" +
         user +
         "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
         password_digest + "</wsse:Password><wsse:Nonce>" + nonce + "</wsse:Nonce><wsu:Created>" +
         created + "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
}

inline std::string envelope(const std::string& header, const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
         "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
         header + "<s:Body>" + body + "</s:Body></s:Envelope>";
}

}  // namespace support
