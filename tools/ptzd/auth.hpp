// Who is asking: WS-UsernameToken password digests (every ONVIF operation
// but GetSystemDateAndTime) and HTTP digest (the JSON API, the page, and
// ONVIF clients that prefer it), both against the users file. A token whose
// nonce and Created time were seen before within the allowed clock skew is
// a replay and refused; an address that keeps failing is answered more
// slowly.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <string>

#include "users.hpp"

namespace ptzd {

struct AuthResult {
  enum Verdict { ok, missing, refused };
  Verdict verdict = missing;
  std::string user;    // who, when known (also for a refusal)
  std::string reason;  // why refused, for the log (never the password)
};

class Authenticator {
 public:
  using Clock = std::chrono::system_clock;
  static constexpr std::chrono::seconds SKEW{300};
  static constexpr const char* REALM = "ptzd";

  explicit Authenticator(Users users) : users_(std::move(users)) {}

  // Whether a request may carry a token seen before. A token is good for
  // one request that changes something (a move, a preset); requests that
  // only read may repeat one, since some clients sign several requests in
  // one millisecond with one nonce, and a replayed read tells an
  // eavesdropper nothing the reply did not.
  enum class Use { reads, changes };

  // The UsernameToken in a SOAP header (the header may be empty).
  AuthResult check_username_token(pugi::xml_node header, Use use = Use::changes,
                                  Clock::time_point now = Clock::now());

  // An HTTP Authorization header for `method` (its value, "Digest ...").
  AuthResult check_http_digest(const std::string& authorization, const std::string& method,
                               Clock::time_point now = Clock::now());
  // The same, for a request whose target is `uri` (the path and query as
  // the request line has them): the digest must have been made for it.
  AuthResult check_http_digest(const std::string& authorization, const std::string& method,
                               const std::string& uri, Clock::time_point now = Clock::now());
  // A WWW-Authenticate value with a fresh nonce.
  std::string challenge(bool stale = false);

  // Records the outcome for `remote` and says how long to hold the answer:
  // nothing until a few failures in a row, then a growing pause.
  std::chrono::milliseconds note(const std::string& remote, bool success);

  // The brake on guesses: a refusal for `user` (empty when none was named)
  // from `remote`, and how long to hold its answer; and a success, which
  // is never held.
  std::chrono::milliseconds failed(const std::string& remote, const std::string& user);
  void succeeded(const std::string& remote, const std::string& user);

 private:
  bool fresh_nonce(const std::string& nonce, Use use, Clock::time_point now);

  Users users_;
  std::mutex lock_;
  struct SeenToken {
    Clock::time_point seen;
    bool changed = false;  // used for a request that changed something
  };
  std::map<std::string, SeenToken> seen_nonces_;  // UsernameToken nonce and Created
  struct ServerNonce {
    Clock::time_point issued;
    unsigned long last_count = 0;
  };
  std::map<std::string, ServerNonce> server_nonces_;  // HTTP digest nonces we gave out
  std::map<std::string, int> failures_;               // by remote address
};

// "2026-12-23T14:10:48Z" or with fractions or an offset; false if not a
// time.
bool parse_utc_time(const std::string& text, Authenticator::Clock::time_point& time);

}  // namespace ptzd
