// The operations a client sends ptzd, service by service, in the order they
// are sent (a preset is set before it is recalled and removed), with the
// answer each must give.
#pragma once

#include <string>
#include <vector>

namespace ptzd_test {

// How a request is sent: signed as a client with a user does, unsigned,
// or the text as it stands (not even an envelope around it).
enum class Sent { signed_by_user, unsigned_envelope, as_text };

struct Exchange {
  const char* path;             // the service's path, or SUBSCRIPTION
  std::string request;          // the Body's child, prefixes as below
  const char* answer;           // the answer's root element, "s:Fault" for a fault
  const char* fault = nullptr;  // for a fault: a subcode it carries
  Sent sent = Sent::signed_by_user;
  int times = 1;                  // sent this often; the last answer is checked
  const char* carries = nullptr;  // text the answer must hold
};

// The address the first CreatePullPointSubscription answered.
inline constexpr const char* SUBSCRIPTION = "subscription";

// In order: a preset is set before it is recalled and removed.
std::vector<Exchange> exchanges();

// The whole request for `exchange`, as it is sent.
std::string envelope_of(const Exchange& exchange);

}  // namespace ptzd_test
