// Every operation ptzd offers, sent to ptzd as a client sends it, and each
// answer (faults too) validated by ONVIF's own schemas. A service adds its
// operations to the table; the answer's root element is checked as well,
// so an answer valid by the schemas but for another operation is caught.
#include <httplib.h>

#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/onvif_exchanges.hpp"
#include "ptzd/tests/onvif_schemas.hpp"

namespace ptzd_test {
namespace {

// The path of the address a subscription answer names.
std::string address_path(const std::string& body) {
  const auto start = body.find("Address>");
  const auto end = body.find('<', start);
  const std::string address =
      start == std::string::npos ? "" : body.substr(start + 8, end - start - 8);
  const auto scheme = address.find("://");
  const auto path = scheme == std::string::npos ? std::string::npos : address.find('/', scheme + 3);
  return path == std::string::npos ? "" : address.substr(path);
}

class OnvifSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = OnvifSchemas::folder();
    if (folder_.empty()) {
      GTEST_SKIP() << "ONVIF's schemas are not at " << ONVIF_SCHEMAS
                   << " (set PTZD_ONVIF_SCHEMAS to their folder): answers not validated";
    }
    schemas_ = std::make_unique<OnvifSchemas>(folder_, dir_);
    // Camera 1's stream of unknown form, camera 3's of a given one with a
    // login, camera 2 with none.
    dir_.write("logins", "3:viewer:p@ss\n");
    ptzd_ = std::make_unique<Ptzd>(
        standard_arguments(line_, dir_,
                           {"--stream", "1=rtsp://127.0.0.1:8554/cam1", "--snapshot",
                            "1=http://127.0.0.1:8080/cam1.jpg", "--stream",
                            "3=rtsp://127.0.0.1:8554/cam3,640x480,jpeg", "--stream-credentials",
                            dir_.file("logins")}));
    ASSERT_GT(ptzd_->port(), 0) << ptzd_->log();
  }

  std::string folder_;
  TempDir dir_;
  CameraEnd line_;
  std::unique_ptr<OnvifSchemas> schemas_;
  std::unique_ptr<Ptzd> ptzd_;
};

TEST_F(OnvifSchema, EveryAnswerIsValidByOnvifsSchemas) {
  httplib::Client client("127.0.0.1", ptzd_->port());
  client.set_read_timeout(10, 0);
  std::string subscription;
  for (const auto& exchange : exchanges()) {
    SCOPED_TRACE(std::string(exchange.path) + " " + exchange.request);
    const bool at_subscription = std::string(exchange.path) == SUBSCRIPTION;
    ASSERT_TRUE(!at_subscription || !subscription.empty()) << "no subscription made before";
    const std::string path = at_subscription ? subscription : exchange.path;
    for (int time = 1; time < exchange.times; ++time) {
      ASSERT_TRUE(client.Post(path, envelope_of(exchange), "application/soap+xml"));
    }
    const auto answer = client.Post(path, envelope_of(exchange), "application/soap+xml");
    ASSERT_TRUE(answer);
    const std::string body = OnvifSchemas::body_child(answer->body);
    ASSERT_FALSE(body.empty()) << answer->body;
    const std::string root = std::string("<") + exchange.answer;
    EXPECT_EQ(body.compare(0, root.size(), root), 0) << body;
    EXPECT_EQ(answer->status == 200, std::string(exchange.answer) != "s:Fault") << answer->status;
    if (exchange.fault != nullptr) {
      EXPECT_NE(body.find(std::string(">") + exchange.fault + "<"), std::string::npos) << body;
    }
    if (exchange.carries != nullptr) {
      EXPECT_NE(body.find(exchange.carries), std::string::npos) << body;
    }
    if (subscription.empty() && root == "<tev:CreatePullPointSubscriptionResponse") {
      subscription = address_path(body);
    }
    EXPECT_EQ(schemas_->check(body), "") << body;
  }
}

}  // namespace
}  // namespace ptzd_test
