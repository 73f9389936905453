// ptzd's SOAP on the wire, with requests no polite client sends: bad XML, a
// DTD, unknown operations, values out of range, replayed nonces, bodies too
// big. Each gets its fault, nothing reaches the line, and ptzd goes on.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace ptzd_test {
namespace {

class SoapWire : public PtzdTest {
 protected:
  void SetUp() override { start(); }
  httplib::Result post(const std::string& body, const std::string& path = "/onvif/ptz_service") {
    httplib::Client client("127.0.0.1", ptzd_->port());
    return client.Post(path.c_str(), body, "application/soap+xml");
  }
  std::string signed_header(const std::string& nonce = ptzd::random_bytes(16),
                            const std::string& created = utc_now()) {
    return security_header(USER, PASSWORD, nonce, created);
  }
};

const std::string MOVE =
    "<tptz:ContinuousMove><tptz:ProfileToken>cam2</tptz:ProfileToken><tptz:Velocity>"
    "<tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>";

TEST_F(SoapWire, RequestsThatAreRefusedWithTheirFault) {
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* subcode;
  };
  const std::string big(70 * 1024, ' ');
  const std::vector<Case> cases{
      {"not XML", "<s:Envelope", 400, "ter:WellFormed"},
      {"not SOAP", "<hello/>", 400, "ter:WellFormed"},
      {"a DTD with an entity",
       "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]>" +
           envelope(signed_header(), MOVE),
       400, "ter:WellFormed"},
      {"no credentials", envelope("", MOVE), 401, "ter:NotAuthorized"},
      {"wrong password",
       envelope(security_header(USER, "nope", ptzd::random_bytes(16), utc_now()), MOVE), 400,
       "ter:NotAuthorized"},
      {"unknown user",
       envelope(security_header("mallory", PASSWORD, ptzd::random_bytes(16), utc_now()), MOVE), 400,
       "ter:NotAuthorized"},
      {"a Created time an hour old",
       envelope(signed_header(ptzd::random_bytes(16), utc_now(-3600)), MOVE), 400,
       "ter:NotAuthorized"},
      {"an operation ptzd does not offer",
       envelope(signed_header(),
                "<tptz:GeoMove><tptz:ProfileToken>cam2</tptz:ProfileToken>"
                "</tptz:GeoMove>"),
       500, "ter:ActionNotSupported"},
      {"no such profile",
       envelope(signed_header(),
                "<tptz:Stop><tptz:ProfileToken>cam9</tptz:ProfileToken></tptz:Stop>"),
       400, "ter:InvalidArgVal"},
      {"a velocity out of range",
       envelope(signed_header(),
                "<tptz:ContinuousMove><tptz:ProfileToken>cam2</tptz:ProfileToken><tptz:Velocity>"
                "<tt:PanTilt x=\"1.5\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>"),
       400, "ter:InvalidArgVal"},
      {"a velocity that is not a number",
       envelope(signed_header(),
                "<tptz:ContinuousMove><tptz:ProfileToken>cam2</tptz:ProfileToken><tptz:Velocity>"
                "<tt:PanTilt x=\"nan\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>"),
       400, "ter:InvalidArgVal"},
      {"a timeout beyond the longest",
       envelope(signed_header(),
                "<tptz:ContinuousMove><tptz:ProfileToken>cam2</tptz:ProfileToken><tptz:Velocity>"
                "<tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity><tptz:Timeout>PT2H</tptz:Timeout>"
                "</tptz:ContinuousMove>"),
       400, "ter:InvalidArgVal"},
      {"a timeout of nothing",
       envelope(signed_header(),
                "<tptz:ContinuousMove><tptz:ProfileToken>cam2</tptz:ProfileToken><tptz:Velocity>"
                "<tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity><tptz:Timeout>PT0S</tptz:Timeout>"
                "</tptz:ContinuousMove>"),
       400, "ter:InvalidArgVal"},
      {"a body over 64 KB", envelope(signed_header(), MOVE + "<!--" + big + "-->"), 413, nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto answer = post(test.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, test.status) << answer->body;
    if (test.subcode != nullptr) {
      EXPECT_NE(answer->body.find(test.subcode), std::string::npos) << answer->body;
      EXPECT_NE(answer->body.find("<s:Fault>"), std::string::npos);
    }
  }
  EXPECT_TRUE(line_.read(300ms).empty());
  // Still serving.
  EXPECT_EQ(post(envelope(signed_header(), MOVE))->status, 200);
  EXPECT_EQ(line_.read(3s, [](const auto& got) { return !got.empty(); }).size(), 1U);
}

TEST_F(SoapWire, ANonceIsGoodOnce) {
  const std::string nonce = ptzd::random_bytes(16);
  const std::string created = utc_now();
  const std::string request = envelope(signed_header(nonce, created), MOVE);
  EXPECT_EQ(post(request)->status, 200);
  const auto replayed = post(request);
  EXPECT_EQ(replayed->status, 400);
  EXPECT_NE(replayed->body.find("nonce used before"), std::string::npos) << replayed->body;
  EXPECT_EQ(line_.read(1s).size(), 1U);
}

TEST_F(SoapWire, TheClockIsOpenToAnyoneAndNothingElseIs) {
  const auto clock = post(envelope("", "<tds:GetSystemDateAndTime/>"), "/onvif/device_service");
  EXPECT_EQ(clock->status, 200);
  EXPECT_NE(clock->body.find("<tt:UTCDateTime>"), std::string::npos);
  for (const char* operation :
       {"<tds:GetDeviceInformation/>", "<tds:GetCapabilities/>", "<tds:GetServices/>",
        "<tds:GetScopes/>", "<tds:GetNetworkInterfaces/>"}) {
    SCOPED_TRACE(operation);
    EXPECT_EQ(post(envelope("", operation), "/onvif/device_service")->status, 401);
    const auto answered = post(envelope(signed_header(), operation), "/onvif/device_service");
    EXPECT_EQ(answered->status, 200) << answered->body;
  }
}

TEST_F(SoapWire, ClientsThatSignWithHttpDigestAreLetIn) {
  // No UsernameToken: a 401 with a digest challenge, then the same request
  // signed with HTTP digest.
  httplib::Client client("127.0.0.1", ptzd_->port());
  client.set_digest_auth(USER, PASSWORD);
  const auto moved = client.Post("/onvif/ptz_service", envelope("", MOVE), "application/soap+xml");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 200) << moved->body;
  const auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_TRUE(has_pan(frames[0], 2));
  EXPECT_NE(ptzd_->wait_for("ContinuousMove user operator"), "");
}

// A Stop of one part keeps the other moving: Pelco D stops all, then the
// rest is sent again.
TEST_F(SoapWire, AStopOfOnePartKeepsTheOtherMoving) {
  struct Case {
    const char* flags;
    int pan_after;
    int zoom_after;
  };
  for (const auto& test :
       {Case{"<tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>false</tptz:Zoom>", 0, 1},
        Case{"<tptz:PanTilt>false</tptz:PanTilt><tptz:Zoom>true</tptz:Zoom>", 1, 0}}) {
    SCOPED_TRACE(test.flags);
    const std::string both =
        "<tptz:ContinuousMove><tptz:ProfileToken>cam2</tptz:ProfileToken><tptz:Velocity>"
        "<tt:PanTilt x=\"0.5\" y=\"0\"/><tt:Zoom x=\"0.5\"/></tptz:Velocity>"
        "</tptz:ContinuousMove>";
    ASSERT_EQ(post(envelope(signed_header(), both))->status, 200);
    ASSERT_FALSE(line_
                     .read(3s,
                           [](const auto& got) {
                             return !got.empty() && got.back().motion.pan != 0 &&
                                    got.back().motion.zoom != 0;
                           })
                     .empty());
    const auto stopped =
        post(envelope(signed_header(), "<tptz:Stop><tptz:ProfileToken>cam2</tptz:ProfileToken>" +
                                           std::string(test.flags) + "</tptz:Stop>"));
    ASSERT_EQ(stopped->status, 200) << stopped->body;
    const auto frames =
        line_.read(3s, [](const auto& got) { return got.size() >= 2 && !is_stop(got.back(), 2); });
    ASSERT_GE(frames.size(), 2U);
    EXPECT_TRUE(is_stop(frames.front(), 2));
    EXPECT_EQ(frames.back().motion.pan, test.pan_after);
    EXPECT_EQ(frames.back().motion.zoom, test.zoom_after);
    ASSERT_EQ(post(envelope(signed_header(),
                            "<tptz:Stop><tptz:ProfileToken>cam2</tptz:ProfileToken></tptz:Stop>"))
                  ->status,
              200);
    // A zoom's stop is two frames: the stop, then the module's zoom cleared.
    const std::size_t stop_frames = test.zoom_after != 0 ? 2 : 1;
    ASSERT_EQ(line_.read(3s, [&](const auto& got) { return got.size() >= stop_frames; }).size(),
              stop_frames);
  }
}

TEST_F(SoapWire, AStopIsSentWhenItsClientHasHungUp) {
  ASSERT_EQ(post(envelope(signed_header(), MOVE))->status, 200);
  ASSERT_EQ(line_.read(3s, [](const auto& got) { return !got.empty(); }).size(), 1U);
  // The whole request written, then the connection closed unread.
  const std::string body = envelope(
      signed_header(), "<tptz:Stop><tptz:ProfileToken>cam2</tptz:ProfileToken></tptz:Stop>");
  const std::string request =
      "POST /onvif/ptz_service HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/soap+xml\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(ptzd_->port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  ::close(fd);
  const auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_TRUE(is_stop(frames[0], 2));
}

}  // namespace
}  // namespace ptzd_test
