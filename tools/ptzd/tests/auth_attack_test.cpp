// ptzd attacked through its front door, with curl: credentials taken from
// one request to another, names probed, values no schema allows, and a
// state directory it cannot use. Nothing an attacker sends may reach the
// line.
#include <sys/stat.h>

#include "ptzd/crypto.hpp"
#include "ptzd/guess_brake.hpp"
#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace ptzd_test {
namespace {

struct AttackAnswer {
  int status = 0;
  std::string body;
};

class Attack : public PtzdTest {
 protected:
  void SetUp() override { start(); }
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ptzd_->port()) + path;
  }
  // A POST with `headers` ("Name: value") and `body`, as sent.
  AttackAnswer post(const std::string& path, const std::string& body,
                    const std::vector<std::string>& headers = {}) {
    std::vector<std::string> argv{
        "curl", "-s", "--max-time", "20", "-o", "-", "-w", "\n%{http_code}", "--data-binary", body};
    for (const auto& header : headers) {
      argv.insert(argv.end(), {"-H", header});
    }
    argv.push_back(url(path));
    const auto ran = run_client(argv);
    AttackAnswer answer;
    const auto cut = ran.out.rfind('\n');
    if (cut != std::string::npos) {
      answer.body = ran.out.substr(0, cut);
      answer.status = std::atoi(ran.out.c_str() + cut + 1);
    }
    return answer;
  }
  AttackAnswer post_soap(const std::string& body, const std::vector<std::string>& headers = {}) {
    std::vector<std::string> all{"Content-Type: application/soap+xml"};
    all.insert(all.end(), headers.begin(), headers.end());
    return post("/onvif/ptz_service", body, all);
  }
  // The nonce of a challenge ptzd answers an anonymous request with.
  std::string challenged_nonce() {
    const auto ran = run_client(
        {"curl", "-s", "--max-time", "20", "-o", "/dev/null", "-D", "-", url("/api/cameras")});
    const auto at = ran.out.find("nonce=\"");
    EXPECT_NE(at, std::string::npos) << ran.out;
    return at == std::string::npos ? "" : ran.out.substr(at + 7, 32);
  }
  // What a client sends for `method` and `uri` with the nonce it was given.
  static std::string authorization(const std::string& method, const std::string& uri,
                                   const std::string& nonce, const std::string& nc) {
    const std::string ha1 = ptzd::hex(ptzd::md5(std::string(USER) + ":ptzd:" + PASSWORD));
    const std::string ha2 = ptzd::hex(ptzd::md5(method + ":" + uri));
    const std::string response =
        ptzd::hex(ptzd::md5(ha1 + ":" + nonce + ":" + nc + ":0a4f113b:auth:" + ha2));
    return std::string("Authorization: Digest username=\"") + USER +
           "\", realm=\"ptzd\", nonce=\"" + nonce + "\", uri=\"" + uri + "\", qop=auth, nc=" + nc +
           ", cnonce=\"0a4f113b\", response=\"" + response + "\"";
  }
};

const std::string PAN_MOVE =
    "<tptz:ContinuousMove><tptz:ProfileToken>cam1</tptz:ProfileToken><tptz:Velocity>"
    "<tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>";

std::string signed_envelope(const std::string& body, const std::string& user = USER,
                            const std::string& password = PASSWORD) {
  return envelope(security_header(user, password, ptzd::random_bytes(16), utc_now()), body);
}

TEST_F(Attack, ADigestForAStopMovesNothingElsewhere) {
  const std::string nonce = challenged_nonce();
  const auto made_for_stop = [&](const char* nc) {
    return authorization("POST", "/api/cameras/1/stop", nonce, nc);
  };
  const auto moved = post("/api/cameras/1/move", R"({"direction":"left"})",
                          {made_for_stop("00000001"), "Content-Type: application/json"});
  EXPECT_EQ(moved.status, 401) << moved.body;
  const auto onvif = post_soap(envelope("", PAN_MOVE), {made_for_stop("00000002")});
  EXPECT_EQ(onvif.status, 401) << onvif.body;
  EXPECT_NE(onvif.body.find("ter:NotAuthorized"), std::string::npos) << onvif.body;
  EXPECT_TRUE(line_.read(500ms).empty()) << "nothing reached the line";
  EXPECT_NE(ptzd_->wait_for("another request target"), "");

  // The same credentials were good, for the request they were made for.
  const auto stopped = post("/api/cameras/1/stop", "", {made_for_stop("00000003")});
  EXPECT_EQ(stopped.status, 200) << stopped.body;
  const auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_TRUE(is_stop(frames[0], 1));
}

TEST_F(Attack, AWrongNameAndAWrongPasswordAnswerAlike) {
  const auto unknown = post_soap(signed_envelope(PAN_MOVE, "mallory", PASSWORD));
  const auto wrong = post_soap(signed_envelope(PAN_MOVE, USER, "wrong"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(wrong.status, unknown.status);
  EXPECT_EQ(wrong.body, unknown.body) << "the same fault, word for word";
  EXPECT_EQ(unknown.body.find("unknown user"), std::string::npos) << unknown.body;
  EXPECT_EQ(wrong.body.find("wrong password"), std::string::npos) << wrong.body;
  // The log says which, for whoever runs ptzd.
  EXPECT_NE(ptzd_->wait_for("no such user"), "");
  EXPECT_NE(ptzd_->wait_for("(wrong password)"), "");
  EXPECT_TRUE(line_.read(300ms).empty());
}

// Refusals in a row from one address are answered later and later, by
// digest or by token alike.
TEST_F(Attack, RefusedGuessesAreHeldBack) {
  using ptzd::GuessBrake;
  const auto timed = [](const std::function<void()>& request) {
    const auto start = std::chrono::steady_clock::now();
    request();
    return std::chrono::steady_clock::now() - start;
  };
  const auto digest_guess = [this] {
    const auto ran =
        run_client({"curl", "-s", "--max-time", "20", "-o", "/dev/null", "-w", "%{http_code}",
                    "--digest", "-u", std::string(USER) + ":wrong", url("/api/cameras")});
    EXPECT_EQ(ran.out, "401");
  };
  for (int i = 0; i < GuessBrake::FREE_FAILURES + 1; ++i) {
    digest_guess();
  }
  // The fifth refusal in a row waits two pauses, the sixth three.
  EXPECT_GE(timed(digest_guess), 2 * GuessBrake::PAUSE - 50ms);
  EXPECT_GE(
      timed([this] { EXPECT_EQ(post_soap(signed_envelope(PAN_MOVE, USER, "wrong")).status, 400); }),
      3 * GuessBrake::PAUSE - 50ms);
}

TEST_F(Attack, BasicCredentialsBesideAUsernameTokenAreIgnored) {
  struct Case {
    const char* what;
    const char* basic;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"a Basic header for the right user", "Authorization: Basic b3BlcmF0b3I6czNjcmV0",
       signed_envelope(PAN_MOVE), 200},
      {"a Basic header that is garbage", "Authorization: Basic !!!",
       signed_envelope(std::string(PAN_MOVE).replace(PAN_MOVE.find("cam1"), 4, "cam2")), 200},
      // Basic alone lets nobody in.
      {"Basic with no token", "Authorization: Basic b3BlcmF0b3I6czNjcmV0", envelope("", PAN_MOVE),
       401},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto answer = post_soap(test.body, {test.basic});
    EXPECT_EQ(answer.status, test.status) << answer.body;
  }
  const auto frames = line_.read(1s);
  ASSERT_EQ(frames.size(), 2U) << "the two signed moves, and nothing more";
  EXPECT_TRUE(has_pan(frames[0], 1));
  EXPECT_TRUE(has_pan(frames[1], 2));
}

TEST_F(Attack, ValuesNoSchemaAllowsMoveNothing) {
  const auto move = [](const std::string& x, const std::string& token = "cam1",
                       const std::string& timeout = "") {
    return "<tptz:ContinuousMove><tptz:ProfileToken>" + token +
           "</tptz:ProfileToken><tptz:Velocity><tt:PanTilt x=\"" + x +
           "\" y=\"0\"/></tptz:Velocity>" +
           (timeout.empty() ? "" : "<tptz:Timeout>" + timeout + "</tptz:Timeout>") +
           "</tptz:ContinuousMove>";
  };
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"a hex velocity", move("0x1")},
      {"trailing text", move("1abc")},
      {"an infinite velocity", move("INF")},
      {"a lower-case nan", move("nan")},
      {"a hex timeout", move("0.5", "cam1", "PT0x1S")},
      {"a token with a space", move("0.5", "cam1 ")},
      {"a token with a NUL", move("0.5", "cam1&#0;")},
      {"a token with a control character", move("0.5", "cam1\x01")},
      {"a token with a leading zero", move("0.5", "cam01")},
      {"a Stop that is neither true nor false",
       "<tptz:Stop><tptz:ProfileToken>cam1</tptz:ProfileToken><tptz:PanTilt>yes</tptz:PanTilt>"
       "</tptz:Stop>"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto answer = post_soap(signed_envelope(test.body));
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_NE(answer.body.find("ter:InvalidArgVal"), std::string::npos) << answer.body;
  }
  EXPECT_TRUE(line_.read(500ms).empty()) << "nothing reached the line";
  // The schema's own forms are taken.
  const auto taken = post_soap(signed_envelope(move("+.5E0", "cam1", "P0DT1.5S")));
  EXPECT_EQ(taken.status, 200) << taken.body;
  const auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(has_pan(frames[0], 1));
}

TEST(StateDirectory, OneThatCannotTakeAFileStopsPtzdAtStart) {
  TempDir dir;
  CameraEnd line;
  dir.write("a-file", "x");
  ::mkdir(dir.file("read-only").c_str(), 0500);
  // Permissions do not stop root; sysfs takes no new file from anyone.
  const std::string unwritable = ::geteuid() == 0 ? "/sys" : dir.file("read-only");
  const std::pair<std::string, const char*> cases[] = {
      {dir.file("missing"), "No such file or directory"},
      {dir.file("a-file"), "Not a directory"},
      {unwritable, "cannot be written"},
  };
  for (const auto& [directory, reason] : cases) {
    SCOPED_TRACE(directory);
    Ptzd ptzd(standard_arguments(line, dir, {"--state-dir", directory}));
    EXPECT_EQ(ptzd.exit_status(10s), 2);
    const std::string said = ptzd.wait_for(reason);
    EXPECT_NE(said.find(directory), std::string::npos) << ptzd.log();
    EXPECT_EQ(ptzd.port(), 0) << "never served";
  }
  ::chmod(dir.file("read-only").c_str(), 0700);
}

// A stream given wrongly, or a login where others could read it, stops
// ptzd before it serves, saying what to fix; no password is repeated.
TEST(StreamOptions, MalformedStreamsAndWideCredentialsStopPtzdAtStart) {
  TempDir dir;
  CameraEnd line;
  dir.write("logins", "1:viewer:hidden\n");
  dir.write("wide", "1:viewer:hidden\n", 0644);
  dir.write("stray", "4:viewer:hidden\n");
  const std::string stream = "1=rtsp://127.0.0.1/main";
  const struct {
    std::vector<std::string> more;
    const char* reason;
  } cases[] = {
      {{"--stream", "1=rtsp://127.0.0.1/main,1280x720"}, "WIDTHxHEIGHT,ENCODING"},
      {{"--stream", "1=rtsp://127.0.0.1/main,1280x720,vp8"}, "h264, h265 or jpeg"},
      {{"--stream", "1=rtsp://127.0.0.1/main,9000x720,h264"}, "8192x8192"},
      {{"--stream", "1=main"}, "not a URI"},
      {{"--stream", "4=rtsp://127.0.0.1/main"}, "not in --cameras"},
      {{"--stream", "1=rtsp://viewer:hidden@127.0.0.1/main"}, "--stream-credentials"},
      {{"--stream", stream, "--stream-credentials", dir.file("wide")}, "make it 0600"},
      {{"--stream", stream, "--stream-credentials", dir.file("missing")}, "cannot read"},
      {{"--stream", stream, "--stream-credentials", dir.file("stray")}, "no --stream"},
      {{"--stream-credentials", dir.file("logins")}, "no --stream"},
  };
  for (const auto& [more, reason] : cases) {
    SCOPED_TRACE(more.back());
    Ptzd ptzd(standard_arguments(line, dir, more));
    EXPECT_EQ(ptzd.exit_status(10s), 2);
    const std::string said = ptzd.wait_for(reason);
    EXPECT_NE(said.find(reason), std::string::npos) << ptzd.log();
    EXPECT_EQ(ptzd.log().find("hidden"), std::string::npos) << ptzd.log();
    EXPECT_EQ(ptzd.port(), 0) << "never served";
  }
}

}  // namespace
}  // namespace ptzd_test
