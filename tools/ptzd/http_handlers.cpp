/*
 * Turns a parsed request into a response without touching the server library. POSTs to the ONVIF
 * paths go to the SOAP services, the rest to the JSON API, then the web page, then a 404. Sign-ins
 * are reported to the authenticator as they succeed or fail, and a failure's delay travels in the
 * response's hold instead of blocking the thread. Exceptions become a plain 500.
 */
#include "ptzd/http_handlers.hpp"

#include <strings.h>

#include <algorithm>

namespace ptzd {
namespace {

constexpr const char* SOAP_TYPE = "application/soap+xml; charset=utf-8";

bool same_name(std::string_view a, std::string_view b) {
  // Lengths are compared first: a view need not end in a null, and a mere prefix must not match.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) {
      return value;
    }
  }
  return {};
}

bool HttpRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& entry) { return same_name(entry.first, name); });
}

// Empty parts are left out. A full line reads: address POST path operation user bob -> 400 (note).
std::string request_log_line(const HttpRequest& request, const HttpResponse& response) {
  const auto& note = response.note;
  std::string line = request.remote + " " + request.method + " " + request.path;
  if (!note.operation.empty()) {
    line += " " + note.operation;
  }
  if (!note.user.empty()) {
    line += " user " + note.user;
  }
  line += " -> " + std::to_string(response.status);
  if (!note.note.empty()) {
    line += " (" + note.note + ")";
  }
  return line;
}

// The scheme comes from our own settings, never from the client. With a missing or unusable Host
// the listening address is used, in brackets when it is IPv6.
std::string base_url(const HttpRequest& request, const DeviceIdentity& identity) {
  const std::string host = request.header("Host");
  // A Host header is a client's word: only what an address may hold.
  const bool usable = !host.empty() && host.size() < 256 &&
                      host.find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyz"
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") == std::string::npos;
  if (usable) {
    return identity.scheme + "://" + host;
  }
  const bool v6 = identity.listen_host.find(':') != std::string::npos;
  return identity.scheme + "://" + (v6 ? "[" + identity.listen_host + "]" : identity.listen_host) +
         ":" + std::to_string(identity.listen_port);
}

bool is_digest(const std::string& authorization) {
  const auto start = authorization.find_first_not_of(" \t");
  // Needs more than six characters left, so the separator after the word exists to be read: a bare
  // "Digest" is refused, "digest x" passes.
  return start != std::string::npos && authorization.size() - start > 6 &&
         same_name(std::string_view(authorization).substr(start, 6), "Digest") &&
         (authorization[start + 6] == ' ' || authorization[start + 6] == '\t');
}

// The user is filled in on failure too. Only a refused verdict counts as a failure and earns a
// hold; any other verdict but ok gets just the challenge, so a client's first request without
// credentials is not slowed.
bool http_authorised(const HttpRequest& request, HttpResponse& response, Authenticator& auth,
                     std::string& user) {
  const auto checked =
      auth.check_http_digest(request.header("Authorization"), request.method, request.target);
  user = checked.user;
  if (checked.verdict == AuthResult::ok) {
    auth.succeeded(request.remote, checked.user);
    return true;
  }
  response.status = 401;
  response.headers.emplace_back("WWW-Authenticate",
                                auth.challenge(checked.reason == Authenticator::STALE_NONCE));
  if (checked.verdict == AuthResult::refused) {
    response.note.note =
        "refused: " + checked.reason + (checked.detail.empty() ? "" : " (" + checked.detail + ")");
    response.hold = auth.failed(request.remote, checked.user);
  }
  return false;
}

HttpHandlers::HttpHandlers(CameraDesk& desk, Authenticator& auth, const DeviceIdentity& identity,
                           EventHub* events)
    : desk_(desk),
      auth_(auth),
      identity_(identity),
      events_(events),
      json_api_(std::make_unique<JsonApi>(desk, auth, identity)) {}

// Defined here, where JsonApi is a complete type, as the unique_ptr needs to delete it.
HttpHandlers::~HttpHandlers() = default;

void HttpHandlers::answer_onvif_request(const HttpRequest& request, HttpResponse& response) {
  std::string http_user;
  // Only HTTP digest is checked here: a client that also sends Basic (or
  // any other scheme) beside its UsernameToken is judged by the token.
  const std::string authorization = request.header("Authorization");
  if (is_digest(authorization) && !http_authorised(request, response, auth_, http_user)) {
    // Replaces only status, body and type, so the challenge header, note and hold set by
    // http_authorised stay.
    response.set(401, soap_fault(SoapFault::sender("ter:NotAuthorized", "sender not authorized")),
                 SOAP_TYPE);
    return;
  }
  const OnvifRoute route{request.path, request.remote, events_};
  // An empty http_user leaves the decision to the token inside the SOAP body.
  auto reply = answer_onvif(request.body, desk_, auth_, identity_, base_url(request, identity_),
                            http_user, route);
  if (reply.long_poll) {
    response.note = {reply.operation, reply.user, reply.note};
    response.long_poll = std::move(reply.long_poll);
    return;
  }
  response.note = {reply.operation, reply.user, reply.note};
  // A refused token is recognised by status 400 and a note that starts with this fault code, so
  // both must stay in step with answer_onvif.
  if (reply.status == 400 && reply.note.rfind("ter:NotAuthorized", 0) == 0) {
    response.hold = auth_.failed(request.remote, reply.user);
  } else if (!reply.user.empty() && http_user.empty()) {
    auth_.succeeded(request.remote, reply.user);
  }
  if (reply.challenge) {
    response.headers.emplace_back("WWW-Authenticate", auth_.challenge());
  }
  response.set(reply.status, std::move(reply.body), SOAP_TYPE);
}

HttpResponse HttpHandlers::answer(const HttpRequest& request) {
  HttpResponse response;
  try {
    const bool onvif_path = request.path == DEVICE_PATH || request.path == MEDIA_PATH ||
                            request.path == PTZ_PATH || request.path == MEDIA2_PATH ||
                            request.path == IMAGING_PATH || request.path == EVENTS_PATH ||
                            request.path.rfind(SUBSCRIPTION_PATH, 0) == 0;
    // Any other method on an ONVIF path falls through to the handlers below.
    if (onvif_path && request.method == "POST") {
      answer_onvif_request(request, response);
    } else if (!json_api_->answer(request, response) && !answer_web_page(request, response)) {
      response.set(404, "not found\n", "text/plain");
    }
  } catch (const std::exception& error) {
    // Starting over discards headers, a hold or a long poll set before the throw. The error's text
    // goes to the log only, not to the client.
    response = HttpResponse{};
    response.note.note = std::string("internal error: ") + error.what();
    response.set(500, R"({"error":"internal error"})", "application/json");
  }
  return response;
}

}  // namespace ptzd
