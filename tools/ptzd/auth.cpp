#include "auth.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "crypto.hpp"
#include "soap.hpp"

namespace ptzd {
namespace {

constexpr std::size_t MAX_NONCES = 100000;
constexpr std::chrono::minutes SERVER_NONCE_LIFE{10};
constexpr int FREE_FAILURES = 3;
constexpr std::chrono::milliseconds FAILURE_PAUSE{500};
constexpr int MAX_PAUSES = 6;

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
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &used) != 6) {
    return false;
  }
  std::size_t at = static_cast<std::size_t>(used);
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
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
  time = Authenticator::Clock::from_time_t(seconds - offset);
  return true;
}

bool Authenticator::fresh_nonce(const std::string& nonce, Use use, Clock::time_point now) {
  // Called under the lock. A nonce is remembered as long as a Created time
  // that came with it could still be accepted.
  if (seen_nonces_.size() >= MAX_NONCES / 2) {
    std::erase_if(seen_nonces_,
                  [&](const auto& entry) { return entry.second.seen < now - 2 * SKEW; });
  }
  const auto found = seen_nonces_.find(nonce);
  if (found != seen_nonces_.end()) {
    // A token that changed something is spent; one that only read may read
    // again, and never change anything.
    return use == Use::reads && !found->second.changed;
  }
  if (seen_nonces_.size() >= MAX_NONCES) {
    return false;  // a flood: refuse rather than forget a nonce too early
  }
  seen_nonces_.emplace(nonce, SeenToken{now, use == Use::changes});
  return true;
}

AuthResult Authenticator::check_username_token(pugi::xml_node header, Use use,
                                               Clock::time_point now) {
  const auto token = child(child(header, "Security"), "UsernameToken");
  if (!token) {
    return {AuthResult::missing, "", "no UsernameToken"};
  }
  AuthResult result{AuthResult::refused, child_text(token, "Username"), ""};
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
  // Compared even for an unknown user, so both take the same time.
  const std::string expected = sha1(nonce + created + password.value_or("\x01"));
  if (!same_secret(given, expected) || !password) {
    result.reason = password ? "wrong password" : "unknown user";
    return result;
  }
  // A replayed token carries the same nonce and the same Created time.
  // Some clients (libonvif's) keep one nonce for a whole session and sign
  // each request with a new Created time: a new digest, not a replay.
  // That Created time has milliseconds, so two reads can still share one.
  const std::lock_guard hold(lock_);
  if (!fresh_nonce(nonce + '\n' + created, use, now)) {
    result.reason = "nonce used before";
    return result;
  }
  result.verdict = AuthResult::ok;
  return result;
}

std::string Authenticator::challenge(bool stale) {
  const std::string nonce = hex(random_bytes(16));
  {
    const std::lock_guard hold(lock_);
    const auto now = Clock::now();
    std::erase_if(server_nonces_,
                  [&](const auto& entry) { return entry.second.issued < now - SERVER_NONCE_LIFE; });
    if (server_nonces_.size() < MAX_NONCES) {
      server_nonces_[nonce] = {now, 0};
    }
  }
  return std::string("Digest realm=\"") + REALM + "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
         nonce + "\"" + (stale ? ", stale=true" : "");
}

AuthResult Authenticator::check_http_digest(const std::string& authorization,
                                            const std::string& method, Clock::time_point now) {
  if (authorization.rfind("Digest ", 0) != 0) {
    return {AuthResult::missing, "", "no digest credentials"};
  }
  auto fields = digest_fields(authorization.substr(7));
  AuthResult result{AuthResult::refused, fields["username"], ""};
  if (fields["realm"] != REALM || (fields.count("algorithm") && fields["algorithm"] != "MD5")) {
    result.reason = "wrong realm or algorithm";
    return result;
  }
  const bool with_qop = fields.count("qop") != 0;
  if (with_qop && fields["qop"] != "auth") {
    result.reason = "unsupported qop";
    return result;
  }
  const auto password = users_.password(result.user);
  const std::string ha1 = hex(md5(result.user + ":" + REALM + ":" + password.value_or("\x01")));
  const std::string ha2 = hex(md5(method + ":" + fields["uri"]));
  const std::string expected = with_qop ? hex(md5(ha1 + ":" + fields["nonce"] + ":" + fields["nc"] +
                                                  ":" + fields["cnonce"] + ":auth:" + ha2))
                                        : hex(md5(ha1 + ":" + fields["nonce"] + ":" + ha2));
  if (!same_secret(fields["response"], expected) || !password) {
    result.reason = password ? "wrong password" : "unknown user";
    return result;
  }
  const std::lock_guard hold(lock_);
  const auto issued = server_nonces_.find(fields["nonce"]);
  if (issued == server_nonces_.end() || issued->second.issued < now - SERVER_NONCE_LIFE) {
    result.verdict = AuthResult::missing;  // a new challenge, marked stale
    result.reason = "stale nonce";
    return result;
  }
  if (with_qop) {
    // A nonce may be used again with a higher count, never with the same.
    unsigned long count = 0;
    try {
      count = std::stoul(fields["nc"], nullptr, 16);
    } catch (const std::exception&) {
      result.reason = "bad nonce count";
      return result;
    }
    if (count <= issued->second.last_count) {
      result.reason = "nonce count used before";
      return result;
    }
    issued->second.last_count = count;
  } else {
    server_nonces_.erase(issued);  // without a count, a nonce is good once
  }
  result.verdict = AuthResult::ok;
  return result;
}

std::chrono::milliseconds Authenticator::note(const std::string& remote, bool success) {
  const std::lock_guard hold(lock_);
  if (success) {
    failures_.erase(remote);
    return std::chrono::milliseconds(0);
  }
  if (failures_.size() > 10000) {
    failures_.clear();
  }
  const int count = ++failures_[remote];
  if (count <= FREE_FAILURES) {
    return std::chrono::milliseconds(0);
  }
  return FAILURE_PAUSE * std::min(count - FREE_FAILURES, MAX_PAUSES);
}

AuthResult Authenticator::check_http_digest(const std::string& authorization,
                                            const std::string& method, const std::string& /*uri*/,
                                            Clock::time_point now) {
  return check_http_digest(authorization, method, now);
}

std::chrono::milliseconds Authenticator::failed(const std::string& remote,
                                                const std::string& /*user*/) {
  return note(remote, false);
}

void Authenticator::succeeded(const std::string& remote, const std::string& /*user*/) {
  note(remote, true);
}

}  // namespace ptzd
