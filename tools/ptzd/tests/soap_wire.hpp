// Hand-made SOAP requests for the wire tests: an envelope with a
// WS-UsernameToken signed as a client signs it, with ptzd's own hashes.
#pragma once

#include <string>

#include "ptzd/crypto.hpp"
#include "tests/support/soap_envelope.hpp"

namespace ptzd_test {

using support::envelope;
using support::utc_now;

inline std::string security_header(const std::string& user, const std::string& password,
                                   const std::string& nonce, const std::string& created) {
  return support::username_token_header(user,
                                        ptzd::base64_encode(ptzd::sha1(nonce + created + password)),
                                        ptzd::base64_encode(nonce), created);
}

}  // namespace ptzd_test
