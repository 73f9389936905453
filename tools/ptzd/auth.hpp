// Who is asking: WS-UsernameToken password digests (every ONVIF operation
// but GetSystemDateAndTime) and HTTP digest (the JSON API, the page, and
// ONVIF clients that prefer it), both against the users file.
//
// What it remembers is bounded and cheap to look up: the nonces it gave
// out and the tokens it has seen sit in tables that forget their oldest
// entries first (expiring_table.hpp), so a flood of challenges never stops
// a new nonce from being stored and never slows a request down. A token
// whose nonce and Created time were seen before is a replay and refused;
// a digest is good for the request target it was made for, and each nonce
// count once. A wrong password and an unknown name get the same answer
// after the same work; only the log tells them apart.
#pragma once

#include <chrono>
#include <mutex>
#include <pugixml.hpp>
#include <string>

#include "ptzd/expiring_table.hpp"
#include "ptzd/guess_brake.hpp"
#include "ptzd/users.hpp"

namespace ptzd {

struct AuthResult {
  enum Verdict { ok, missing, refused };
  Verdict verdict = missing;
  std::string user;    // who, when known (also for a refusal)
  std::string reason;  // why refused, as a client may be told
  std::string detail;  // more, for the log only (never the password)
};

class Authenticator {
 public:
  using Clock = std::chrono::system_clock;
  static constexpr std::chrono::seconds SKEW{300};
  static constexpr const char* REALM = "ptzd";
  // How long a nonce we gave out may be answered, and how many of them,
  // and of the tokens seen, are remembered at most.
  static constexpr std::chrono::minutes NONCE_LIFE{10};
  static constexpr std::size_t CAPACITY = 100000;
  // The one reason a client gets for any name and password that do not
  // match, whichever of the two was wrong.
  static constexpr const char* BAD_CREDENTIALS = "wrong user name or password";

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

  // An HTTP Authorization header (its value, "Digest ...") for a request
  // with `method` and `uri`, the request target exactly as the request
  // line has it: the digest must have been made for that target. A nonce
  // that is not ours, or no longer, gives `missing` with the reason
  // STALE_NONCE: the client is challenged again, with stale=true.
  AuthResult check_http_digest(const std::string& authorization, const std::string& method,
                               const std::string& uri, Clock::time_point now = Clock::now());
  static constexpr const char* STALE_NONCE = "stale nonce";
  // A WWW-Authenticate value with a fresh nonce.
  std::string challenge(bool stale = false, Clock::time_point now = Clock::now());

  // The brake on guesses (guess_brake.hpp): a refusal for `user` (empty
  // when none was named) from `remote`, and how long to hold its answer;
  // and a success, which is never held.
  std::chrono::milliseconds failed(const std::string& remote, const std::string& user);
  void succeeded(const std::string& remote, const std::string& user);

 private:
  // A token that only read, or one that changed something (spent).
  struct SeenToken {
    bool changed = false;
  };
  struct ServerNonce {
    unsigned long last_count = 0;
  };

  Users users_;
  std::mutex tokens_lock_;
  ExpiringTable<SeenToken> seen_tokens_{CAPACITY, SKEW};  // by the token's Created time
  std::mutex nonces_lock_;
  ExpiringTable<ServerNonce> server_nonces_{CAPACITY, NONCE_LIFE};
  GuessBrake brake_;
};

// "2026-12-23T14:10:48Z" or with fractions or an offset; false if not a
// time.
bool parse_utc_time(const std::string& text, Authenticator::Clock::time_point& time);

}  // namespace ptzd
