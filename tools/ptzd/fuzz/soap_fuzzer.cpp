// Any bytes as an ONVIF request, answered as ptzd answers one: parsed,
// authenticated, dispatched to the device, media and PTZ services, and the
// reply written. The first byte picks whether the request comes already
// signed in (as after HTTP digest), so the operations themselves are
// reached, or must carry its own UsernameToken. The line takes every call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ptzd/auth.hpp"
#include "ptzd/camera_desk.hpp"
#include "ptzd/onvif.hpp"

namespace {

class QuietLine final : public ptzd::CameraLine {
 public:
  std::optional<ptzd::LineFailure> send(int, const ptzd::LineCommand&) override {
    return std::nullopt;
  }
  [[nodiscard]] const std::string& name() const override { return name_; }

 private:
  std::string name_ = "fuzz-line";
};

struct World {
  ptzd::StateStore store{"", [](const std::string&) {}};
  ptzd::CameraDesk desk{[] { return std::make_unique<QuietLine>(); },
                        "fuzz-line",
                        std::vector<int>{1, 2, 3},
                        store,
                        std::chrono::seconds(10),
                        std::chrono::seconds(60)};
  ptzd::Authenticator auth{ptzd::Users::from_text("operator:secret\n", "fuzz")};
  ptzd::DeviceIdentity identity;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World;  // one desk for the whole run
  if (size == 0) {
    return 0;
  }
  const std::string user = (data[0] & 1) != 0 ? "operator" : "";
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The same bytes as a value a request carries: a timeout that is read
  // is never negative nor beyond a million seconds.
  if (const auto timeout = ptzd::parse_duration(text);
      timeout && (timeout->count() < 0 || timeout->count() > 1'000'000'000)) {
    __builtin_trap();
  }
  (void)ptzd::parse_xs_float(text);
  (void)ptzd::parse_xs_boolean(text);
  const auto reply = ptzd::answer_onvif(text, world->desk, world->auth, world->identity,
                                        "http://127.0.0.1:8080", user);
  if (reply.body.empty() || reply.status < 200) {
    __builtin_trap();  // every request gets a whole answer
  }
  return 0;
}
