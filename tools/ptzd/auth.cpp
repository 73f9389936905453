#include "ptzd/auth.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ptzd/crypto.hpp"
#include "ptzd/soap.hpp"

namespace ptzd {
namespace {

constexpr std::size_t NONCE_BYTES = 16;

// The first bytes of a digest of `text`: a key of one size for a token
// of any length.
TableKey digest_key(const std::string& text) {
  const std::string digest = sha1(text);
  TableKey key{};
  std::memcpy(key.data(), digest.data(), key.size());
  return key;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// One of our nonces back as its bytes; false for anything we could not
// have given out.
bool nonce_key(const std::string& text, TableKey& key) {
  if (text.size() != 2 * NONCE_BYTES) {
    return false;
  }
  for (std::size_t at = 0; at < NONCE_BYTES; ++at) {
    const int high = hex_digit(text[2 * at]);
    const int low = hex_digit(text[2 * at + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    key[at] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// A nonce count: exactly eight hex digits.
bool nonce_count(const std::string& text, unsigned long& count) {
  if (text.size() != 8) {
    return false;
  }
  count = 0;
  for (const char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) {
      return false;
    }
    count = count * 16 + static_cast<unsigned long>(digit);
  }
  return true;
}

bool same_token_nocase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// key="value" or key=value pairs of an Authorization header.
std::map<std::string, std::string> digest_fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ',')) {
      ++at;
    }
    const auto equals = text.find('=', at);
    if (equals == std::string::npos) {
      break;
    }
    std::string key = text.substr(at, equals - at);
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    at = equals + 1;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      ++at;
      while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\' && at + 1 < text.size()) {
          ++at;
        }
        value += text[at++];
      }
      ++at;
    } else {
      const auto end = std::min(text.find(',', at), text.size());
      value = text.substr(at, end - at);
      while (!value.empty() && value.back() == ' ') {
        value.pop_back();
      }
      at = end;
    }
    fields[key] = value;
  }
  return fields;
}

}  // namespace

bool parse_utc_time(const std::string& text, Authenticator::Clock::time_point& time) {
  std::tm parts{};
  int used = 0;
  // NOLINTNEXTLINE(cert-err34-c): the widths keep every field in an int
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &used) != 6) {
    return false;
  }
  auto at = static_cast<std::size_t>(used);
  // Milliseconds kept: clients that sign many requests a second tell them
  // apart by them, and so does the table of tokens seen.
  long millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    long scale = 100;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
      millis += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
  }
  long offset = 0;
  const std::string zone = text.substr(at);
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int hours = 0;
    int minutes = 0;
    // NOLINTNEXTLINE(cert-err34-c): two digits each, always in an int
    if (std::sscanf(zone.c_str() + 1, "%2d:%2d", &hours, &minutes) != 2) {
      return false;
    }
    offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
  } else {
    return false;
  }
  // Years a clock can show, and that the clock's type holds.
  if (parts.tm_year < 1970 || parts.tm_year > 2200 || parts.tm_mon < 1 || parts.tm_mon > 12 ||
      parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 || parts.tm_min > 59 ||
      parts.tm_sec > 60) {
    return false;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  const std::time_t seconds = ::timegm(&parts);
  time = Authenticator::Clock::from_time_t(seconds - offset) + std::chrono::milliseconds(millis);
  return true;
}

AuthResult Authenticator::check_username_token(pugi::xml_node header, Use use,
                                               Clock::time_point now) {
  const auto token = child(child(header, "Security"), "UsernameToken");
  if (!token) {
    return {AuthResult::missing, "", "no UsernameToken", ""};
  }
  AuthResult result{AuthResult::refused, child_text(token, "Username"), "", ""};
  const auto password_node = child(token, "Password");
  const std::string type = password_node.attribute("Type").value();
  if (type.size() < 14 || type.substr(type.size() - 14) != "PasswordDigest") {
    result.reason = "only PasswordDigest is accepted";
    return result;
  }
  std::string nonce;
  if (!base64_decode(child_text(token, "Nonce"), nonce) || nonce.size() < 8) {
    result.reason = "bad nonce";
    return result;
  }
  const std::string created = child_text(token, "Created");
  Clock::time_point created_time;
  if (!parse_utc_time(created, created_time)) {
    result.reason = "bad Created time";
    return result;
  }
  if (created_time < now - SKEW || created_time > now + SKEW) {
    result.reason = "Created time outside the allowed clock skew";
    return result;
  }
  const auto password = users_.password(result.user);
  std::string given;
  if (!base64_decode(child_text(token, "Password"), given)) {
    result.reason = "bad digest";
    return result;
  }
  // Hashed and compared for an unknown name too, so both take the same
  // time.
  const std::string expected = sha1(nonce + created + password.value_or("\x01"));
  if (!same_secret(given, expected) || !password) {
    result.reason = BAD_CREDENTIALS;
    result.detail = password ? "wrong password" : "no such user";
    return result;
  }
  // A replayed token carries the same nonce and the same Created time.
  // Some clients keep one nonce for a whole session and sign each request
  // with a new Created time: a new digest, not a replay. That Created time
  // has milliseconds, so two reads can still share one.
  const auto key = digest_key(nonce + '\n' + created);
  const std::lock_guard hold(tokens_lock_);
  if (created_time <= seen_tokens_.dropped_until()) {
    // Tokens this old were forgotten to make room, so a replay of one
    // would pass unseen: refused as a late one.
    result.reason = "Created time older than the tokens ptzd still remembers";
    return result;
  }
  if (const auto* seen = seen_tokens_.find(key, now)) {
    // A token that changed something is spent; one that only read may read
    // again, and never change anything.
    if (use == Use::changes || seen->changed) {
      result.reason = "nonce used before";
      return result;
    }
  } else {
    seen_tokens_.put(key, SeenToken{use == Use::changes}, created_time, now);
  }
  result.verdict = AuthResult::ok;
  return result;
}

std::string Authenticator::challenge(bool stale, Clock::time_point now) {
  const std::string bytes = random_bytes(NONCE_BYTES);
  TableKey key{};
  std::memcpy(key.data(), bytes.data(), key.size());
  {
    const std::lock_guard hold(nonces_lock_);
    server_nonces_.put(key, ServerNonce{}, now, now);
  }
  return std::string("Digest realm=\"") + REALM + R"(", qop="auth", algorithm=MD5, nonce=")" +
         hex(bytes) + "\"" + (stale ? ", stale=true" : "");
}

AuthResult Authenticator::check_http_digest(const std::string& authorization,
                                            const std::string& method, const std::string& uri,
                                            Clock::time_point now) {
  if (authorization.rfind("Digest ", 0) != 0) {
    return {AuthResult::missing, "", "no digest credentials", ""};
  }
  auto fields = digest_fields(authorization.substr(7));
  AuthResult result{AuthResult::refused, fields["username"], "", ""};
  if (fields["realm"] != REALM ||
      (fields.contains("algorithm") && !same_token_nocase(fields["algorithm"], "MD5"))) {
    result.reason = "wrong realm or algorithm";
    return result;
  }
  const bool with_qop = fields.contains("qop");
  unsigned long count = 0;
  if (with_qop && (fields["qop"] != "auth" || fields["cnonce"].empty())) {
    result.reason = "unsupported qop, or no cnonce";
    return result;
  }
  if (with_qop && !nonce_count(fields["nc"], count)) {
    result.reason = "bad nonce count";
    return result;
  }
  // The target as sent: a digest made for one request moves nothing on
  // another.
  if (fields["uri"] != uri) {
    result.reason = "credentials made for another request target";
    result.detail = "digest uri " + fields["uri"].substr(0, 256);
    return result;
  }
  const auto password = users_.password(result.user);
  const std::string ha1 = hex(md5(result.user + ":" + REALM + ":" + password.value_or("\x01")));
  const std::string ha2 = hex(md5(method + ":" + uri));
  const std::string expected = with_qop ? hex(md5(ha1 + ":" + fields["nonce"] + ":" + fields["nc"] +
                                                  ":" + fields["cnonce"] + ":auth:" + ha2))
                                        : hex(md5(ha1 + ":" + fields["nonce"] + ":" + ha2));
  if (!same_secret(fields["response"], expected) || !password) {
    result.reason = BAD_CREDENTIALS;
    result.detail = password ? "wrong password" : "no such user";
    return result;
  }
  TableKey key{};
  const bool ours = nonce_key(fields["nonce"], key);
  const std::lock_guard hold(nonces_lock_);
  auto* issued = ours ? server_nonces_.find(key, now) : nullptr;
  if (issued == nullptr) {
    result.verdict = AuthResult::missing;  // a new challenge, marked stale
    result.reason = STALE_NONCE;
    return result;
  }
  if (with_qop) {
    // A nonce may be used again with a higher count, never with the same
    // or a lower one.
    if (count <= issued->last_count) {
      result.reason = "nonce count used before";
      return result;
    }
    issued->last_count = count;
  } else {
    server_nonces_.erase(key);  // without a count, a nonce is good once
  }
  result.verdict = AuthResult::ok;
  return result;
}

std::chrono::milliseconds Authenticator::failed(const std::string& remote,
                                                const std::string& user) {
  return brake_.failed(remote, user);
}

void Authenticator::succeeded(const std::string& remote, const std::string& /*user*/) {
  brake_.succeeded(remote);
}

}  // namespace ptzd
