/*
 * Reads the certificate and key files into strings, parses both from memory with OpenSSL and hands
 * the strings on once the key is shown to fit the certificate. The parsed objects serve the checks
 * and the log summary and are freed on return; the caller gets PEM text. OpenSSL leaves its
 * reasons in an error queue, so the queue is emptied before parsing and again when a reason is
 * taken from it.
 */
#include "ptzd/tls_credentials.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "ptzd/config_error.hpp"
#include "ptzd/users.hpp"

namespace ptzd {
namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;

// OpenSSL's own reason for the last failure, its queue emptied.
std::string openssl_reason() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) {
    return "no PEM data";
  }
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "unknown error";
}

// A key with a pass phrase would make OpenSSL ask on the terminal: ptzd
// starts unattended, so none is given and the key is refused.
int no_pass_phrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* asked) {
  *static_cast<bool*>(asked) = true;
  // A negative length tells OpenSSL the callback failed, so the read returns null; `asked` then
  // tells an encrypted key from text that holds no key.
  return -1;
}

// The BIO reads `text` in place without copying it, so the string must outlive the BIO and stay
// unchanged meanwhile.
Bio memory_of(const std::string& text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string read_certificate_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw ConfigError("cannot read TLS certificate " + path);
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

std::string text_of(const ASN1_TIME* time) {
  Bio out(BIO_new(BIO_s_mem()));
  if (!out || ASN1_TIME_print(out.get(), time) != 1) {
    return "?";
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  // The BIO's bytes have no terminating zero, hence the explicit size; they are copied out before
  // `out` frees them.
  return {data, static_cast<std::size_t>(size)};
}

std::string subject_of(const X509* certificate) {
  char line[256] = "?";
  X509_NAME_oneline(X509_get_subject_name(certificate), line, sizeof line);
  return line;
}

}  // namespace

std::optional<TlsCredentials> load_tls_credentials(const std::string& certificate_path,
                                                   const std::string& key_path) {
  if (certificate_path.empty() && key_path.empty()) {
    return std::nullopt;
  }
  if (certificate_path.empty() || key_path.empty()) {
    throw ConfigError("HTTPS needs both --tls-cert and --tls-key");
  }
  TlsCredentials made;
  made.certificate_pem = read_certificate_file(certificate_path);
  // The key goes through the same owner-only mode check as the users file; the certificate is
  // public and is read without one.
  if (const auto refused = read_password_file(key_path, "TLS key", made.key_pem)) {
    throw ConfigError(*refused);
  }

  ERR_clear_error();
  const Bio certificate_text = memory_of(made.certificate_pem);
  // This parses the first certificate in the text; any that follow stay in `certificate_pem`
  // without being parsed here.
  const Certificate certificate(
      PEM_read_bio_X509(certificate_text.get(), nullptr, nullptr, nullptr));
  if (!certificate) {
    throw ConfigError("TLS certificate " + certificate_path +
                      " holds no PEM certificate: " + openssl_reason());
  }
  bool asked = false;
  const Bio key_text = memory_of(made.key_pem);
  const Key key(PEM_read_bio_PrivateKey(key_text.get(), nullptr, &no_pass_phrase, &asked));
  if (!key) {
    throw ConfigError("TLS key " + key_path +
                      (asked ? " is encrypted: ptzd starts unattended, give it the key "
                               "without a pass phrase (openssl pkey -in KEY -out PLAIN)"
                             : " holds no PEM private key: " + openssl_reason()));
  }
  // Compares the certificate's public key with that of `key`. A mismatch queues an error too,
  // dropped because the message already says what is wrong.
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    ERR_clear_error();
    throw ConfigError("TLS key " + key_path + " is not the key of the certificate in " +
                      certificate_path);
  }
  made.summary = "certificate " + subject_of(certificate.get()) + ", valid until " +
                 text_of(X509_get0_notAfter(certificate.get()));
  return made;
}

}  // namespace ptzd
