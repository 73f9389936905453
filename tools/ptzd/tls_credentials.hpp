// The certificate and key ptzd serves HTTPS with, read once at start from
// two PEM files. Everything a client would otherwise meet as a failing
// handshake (a key that is not the certificate's, a file that does not
// parse, a key others can read) stops ptzd at start with the reason.
#pragma once

#include <optional>
#include <string>

namespace ptzd {

struct TlsCredentials {
  std::string certificate_pem;  // the certificate, then any intermediates
  std::string key_pem;          // its private key, unencrypted
  std::string summary;          // "subject ..., valid until ...", for the log
};

// Reads `certificate_path` and `key_path`. Both empty: nothing (plain
// HTTP). Throws ConfigError when only one is given, when either cannot be
// read or does not parse, when the key file is open to its group or others
// (like the users file), when the key is encrypted, or when the key does
// not match the certificate.
std::optional<TlsCredentials> load_tls_credentials(const std::string& certificate_path,
                                                   const std::string& key_path);

}  // namespace ptzd
