/*
 * Takes a SOAP request through parsing, the credential check and the handler for its namespace,
 * and turns what comes back into one reply. Parsing goes first because the operation's name
 * decides whether credentials are needed and of which kind. Failures go through one local function
 * that fills in the shared reply, so the operation, user and challenge noted earlier stay in it.
 * Two helpers, for camera tokens and UTC times, serve the other services.
 */
#include "ptzd/onvif.hpp"

#include <ctime>

#include "cli/cli.hpp"

namespace ptzd {

std::optional<int> camera_of_token(const CameraDesk& desk, const std::string& token,
                                   std::string_view prefix) {
  // A bare prefix such as "cam" is refused here, so at least one character is left to parse.
  if (token.size() <= prefix.size() || std::string_view(token).substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  const auto number = cli::parse_integer(std::string_view(token).substr(prefix.size()), 1, 100);
  // Exactly as ptzd writes it: "cam01" or "cam+1" names no profile.
  if (!number || !desk.has_camera(static_cast<int>(*number)) ||
      token != std::string(prefix) + std::to_string(*number)) {
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

OnvifReply answer_onvif(const std::string& text, CameraDesk& desk, Authenticator& auth,
                        const DeviceIdentity& identity, const std::string& base,
                        const std::string& http_user, const OnvifRoute& route) {
  OnvifReply reply;
  auto fault = [&](const SoapFault& answer) {
    reply.status = answer.http_status;
    reply.body = soap_fault(answer);
    reply.note =
        answer.subcode + (answer.detail.empty() ? "" : "/" + answer.detail) + ": " + answer.reason;
    return reply;
  };
  SoapRequest soap;
  try {
    if (const auto malformed = parse_soap(text, soap)) {
      return fault(*malformed);
    }
    reply.operation = soap.name;
    // Clients learn the device's clock from this one before they can sign
    // anything, so it alone needs no credentials.
    const bool open = soap.name == "GetSystemDateAndTime";
    reply.user = http_user;
    if (http_user.empty() && !open) {
      // Names that do not start with "Get" count as changes, PullMessages and
      // CreatePullPointSubscription among them.
      const bool reads = soap.name.rfind("Get", 0) == 0;
      const auto checked = auth.check_username_token(
          soap.header, reads ? Authenticator::Use::reads : Authenticator::Use::changes);
      // Set before the verdict is looked at, so a refusal carries the user too.
      reply.user = checked.user;
      if (checked.verdict != AuthResult::ok) {
        auto refused =
            SoapFault::sender("ter:NotAuthorized", "sender not authorized: " + checked.reason);
        if (checked.verdict == AuthResult::missing) {
          // Clients that sign with HTTP digest ask again on a 401.
          refused.http_status = 401;
          reply.challenge = true;
        }
        // Called before the detail is added, because it overwrites the note. The detail goes to
        // the note alone; the client's fault has just the reason.
        fault(refused);
        if (!checked.detail.empty()) {
          reply.note += " (" + checked.detail + ")";
        }
        return reply;
      }
    }
    // Holds references, among them to the local `soap`: a handler whose answer waits must copy
    // what it needs later.
    const OnvifRequest request{soap, desk, identity, base, route};
    std::optional<OnvifAnswer> answer;
    if (soap.ns == ns::DEVICE) {
      answer = device_operation(request);
    } else if (soap.ns == ns::MEDIA) {
      answer = media_operation(request);
    } else if (soap.ns == ns::PTZ) {
      answer = ptz_operation(request);
    } else if (soap.ns == ns::IMAGING) {
      answer = imaging_operation(request);
    } else if (soap.ns == ns::EVENTS || soap.ns == ns::NOTIFICATION) {
      answer = event_operation(request);
    } else if (soap.ns == ns::MEDIA2) {
      answer = media2_operation(request);
    }
    // Still empty means no handler took the operation. A real ONVIF operation is then the
    // receiver's fault, an unknown name the sender's.
    if (!answer && known_operation(soap.ns, soap.name)) {
      return fault(SoapFault::receiver("ter:ActionNotSupported",
                                       "ptzd does not offer " + soap.name + " in " + soap.ns));
    }
    if (!answer) {
      return fault(
          SoapFault::sender("ter:UnknownAction", "no operation " + soap.name + " in " + soap.ns));
    }
    if (const auto* failed = std::get_if<SoapFault>(&*answer)) {
      return fault(*failed);
    }
    // The body stays empty here: the caller has to get the answer from long_poll.
    if (auto* later = std::get_if<std::shared_ptr<LongPoll>>(&*answer)) {
      reply.long_poll = std::move(*later);
      reply.note = "waiting for events";
      return reply;
    }
    // The other two alternatives have returned above, so this get cannot throw.
    reply.body = soap_envelope(std::get<std::string>(*answer));
    return reply;
  } catch (const std::exception& error) {
    // A handler's own failure still answers as a fault, and ptzd goes on.
    return fault(SoapFault::receiver("ter:Action", std::string("internal error: ") + error.what()));
  }
}

std::string utc_time(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // The text takes 20 characters and its terminator, as in "2030-01-02T03:04:05Z".
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace ptzd
