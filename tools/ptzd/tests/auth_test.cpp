// The authenticator as an attacker meets it: digests moved to another
// request, counts and nonces used again, floods of challenges and tokens,
// names probed, guesses from many addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptzd/auth.hpp"
#include "ptzd/crypto.hpp"
#include "ptzd/soap.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace {

using namespace std::chrono_literals;
using ptzd::Authenticator;
constexpr auto CHANGES = Authenticator::Use::changes;
using ptzd::AuthResult;

Authenticator make_auth() {
  return Authenticator(ptzd::Users::from_text("operator:secret\nviewer:v\n", "test"));
}

std::string nonce_of(const std::string& challenge) {
  const auto start = challenge.find("nonce=\"") + 7;
  return challenge.substr(start, challenge.find('"', start) - start);
}

// An Authorization header as a client computes it.
struct Digest {
  explicit Digest(std::string nonce_given, std::string nc_given = "00000001")
      : nonce(std::move(nonce_given)), nc(std::move(nc_given)) {}
  std::string nonce;
  std::string nc;
  std::string user = "operator";
  std::string password = "secret";
  std::string method = "POST";
  std::string uri = "/api/cameras/1/stop";
  bool qop = true;  // false: the older form, with neither count nor cnonce

  [[nodiscard]] std::string header() const {
    const std::string ha1 = ptzd::hex(ptzd::md5(user + ":ptzd:" + password));
    const std::string ha2 = ptzd::hex(ptzd::md5(method + ":" + uri));
    const std::string fields =
        "Digest username=\"" + user + "\", realm=\"ptzd\", nonce=\"" + nonce + "\", uri=\"" + uri;
    if (!qop) {
      return fields + "\", response=\"" + ptzd::hex(ptzd::md5(ha1 + ":" + nonce + ":" + ha2)) +
             "\"";
    }
    const std::string response =
        ptzd::hex(ptzd::md5(ha1 + ":" + nonce + ":" + nc + ":c0ffee:auth:" + ha2));
    return fields + "\", qop=auth, nc=" + nc + ", cnonce=\"c0ffee\", response=\"" + response + "\"";
  }
};

TEST(HttpDigest, ADigestIsGoodForItsOwnRequestAlone) {
  auto auth = make_auth();
  struct Case {
    const char* what;
    void (*change)(Digest&);
    const char* method;  // of the request it arrives with
    const char* target;
    AuthResult::Verdict verdict;
    std::string reason;
  };
  const std::string target_refused = "credentials made for another request target";
  const auto same = [](Digest&) {};
  const std::vector<Case> cases{
      {"its own request", same, "POST", "/api/cameras/1/stop", AuthResult::ok, ""},
      {"another path", same, "POST", "/api/cameras/1/move", AuthResult::refused, target_refused},
      {"the path with a query", same, "POST", "/api/cameras/1/stop?x=1", AuthResult::refused,
       target_refused},
      {"ONVIF", same, "POST", "/onvif/ptz_service", AuthResult::refused, target_refused},
      {"another method", same, "GET", "/api/cameras/1/stop", AuthResult::refused,
       Authenticator::BAD_CREDENTIALS},
      {"a wrong password", [](Digest& d) { d.password = "nope"; }, "POST", "/api/cameras/1/stop",
       AuthResult::refused, Authenticator::BAD_CREDENTIALS},
      {"an unknown name", [](Digest& d) { d.user = "mallory"; }, "POST", "/api/cameras/1/stop",
       AuthResult::refused, Authenticator::BAD_CREDENTIALS},
      {"an unknown name with what it is hashed against",
       [](Digest& d) {
         d.user = "mallory";
         d.password = "\x01";
       },
       "POST", "/api/cameras/1/stop", AuthResult::refused, Authenticator::BAD_CREDENTIALS},
      {"a short count", [](Digest& d) { d.nc = "1"; }, "POST", "/api/cameras/1/stop",
       AuthResult::refused, "bad nonce count"},
      {"a count that is not hex", [](Digest& d) { d.nc = "0000000g"; }, "POST",
       "/api/cameras/1/stop", AuthResult::refused, "bad nonce count"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Digest digest{nonce_of(auth.challenge())};
    test.change(digest);
    const auto checked = auth.check_http_digest(digest.header(), test.method, test.target);
    EXPECT_EQ(checked.verdict, test.verdict);
    EXPECT_EQ(checked.reason, test.reason);
    EXPECT_EQ(checked.detail.find("secret"), std::string::npos) << "never the password";
  }
}

TEST(HttpDigest, AWrongPasswordAndAnUnknownNameLookTheSame) {
  auto auth = make_auth();
  Digest wrong_password(nonce_of(auth.challenge()));
  wrong_password.password = "nope";
  Digest unknown_name(nonce_of(auth.challenge()));
  unknown_name.user = "mallory";
  const auto a = auth.check_http_digest(wrong_password.header(), "POST", wrong_password.uri);
  const auto b = auth.check_http_digest(unknown_name.header(), "POST", unknown_name.uri);
  EXPECT_EQ(a.verdict, b.verdict);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_NE(a.detail, b.detail) << "the log still tells them apart";
}

TEST(HttpDigest, EachCountOnceAndNeverLower) {
  auto auth = make_auth();
  const std::string nonce = nonce_of(auth.challenge());
  const std::pair<const char*, AuthResult::Verdict> counts[] = {
      {"00000001", AuthResult::ok},      {"00000001", AuthResult::refused},
      {"00000003", AuthResult::ok},      {"00000002", AuthResult::refused},
      {"00000003", AuthResult::refused}, {"0000000A", AuthResult::ok}};
  for (const auto& [nc, verdict] : counts) {
    SCOPED_TRACE(nc);
    const Digest digest(nonce, nc);
    EXPECT_EQ(auth.check_http_digest(digest.header(), "POST", digest.uri).verdict, verdict);
  }
}

TEST(HttpDigest, NoncesExpireAndAreStaleThen) {
  auto auth = make_auth();
  const auto issued = Authenticator::Clock::now();
  const std::string nonce = nonce_of(auth.challenge(false, issued));
  const Digest first(nonce);
  EXPECT_EQ(auth.check_http_digest(first.header(), "POST", first.uri, issued + 9min).verdict,
            AuthResult::ok);
  const Digest late(nonce, "00000002");
  const auto stale = auth.check_http_digest(late.header(), "POST", late.uri, issued + 11min);
  EXPECT_EQ(stale.verdict, AuthResult::missing);
  EXPECT_EQ(stale.reason, Authenticator::STALE_NONCE);
  EXPECT_NE(auth.challenge(true).find("stale=true"), std::string::npos);
  // Not one of ours at all: a nonce of the wrong shape is stale too.
  const Digest forged("not-a-nonce");
  EXPECT_EQ(auth.check_http_digest(forged.header(), "POST", forged.uri).reason,
            Authenticator::STALE_NONCE);
}

TEST(HttpDigest, WithoutAQopANonceIsGoodOnceAndStillExpires) {
  auto auth = make_auth();
  const auto issued = Authenticator::Clock::now();
  Digest digest(nonce_of(auth.challenge(false, issued)));
  digest.qop = false;
  EXPECT_EQ(auth.check_http_digest(digest.header(), "POST", digest.uri, issued).verdict,
            AuthResult::ok);
  EXPECT_EQ(auth.check_http_digest(digest.header(), "POST", digest.uri, issued + 1s).reason,
            Authenticator::STALE_NONCE)
      << "replayed";
  Digest late(nonce_of(auth.challenge(false, issued)));
  late.qop = false;
  EXPECT_EQ(auth.check_http_digest(late.header(), "POST", late.uri, issued + 11min).reason,
            Authenticator::STALE_NONCE);
}

TEST(HttpDigest, AFloodOfChallengesLeavesAFreshNonceUsable) {
  auto auth = make_auth();
  const Digest before(nonce_of(auth.challenge()));
  for (int i = 0; i < 200000; ++i) {
    (void)auth.challenge();
  }
  const Digest fresh(nonce_of(auth.challenge()));
  EXPECT_EQ(auth.check_http_digest(fresh.header(), "POST", fresh.uri).verdict, AuthResult::ok);
  // The oldest made room: its client is challenged again, marked stale.
  EXPECT_EQ(auth.check_http_digest(before.header(), "POST", before.uri).reason,
            Authenticator::STALE_NONCE);
}

// A UsernameToken header, built as a client signs it; reused for speed.
class Token {
 public:
  Token() {
    const auto text = ptzd_test::envelope(
        ptzd_test::security_header("operator", "secret", "12345678", ptzd_test::utc_now()),
        "<tds:GetScopes/>");
    EXPECT_FALSE(ptzd::parse_soap(text, request_).has_value());
    token_ = ptzd::child(ptzd::child(request_.header, "Security"), "UsernameToken");
  }
  pugi::xml_node sign(const std::string& nonce, const std::string& created,
                      const std::string& password = "secret") {
    ptzd::child(token_, "Password")
        .text()
        .set(ptzd::base64_encode(ptzd::sha1(nonce + created + password)).c_str());
    ptzd::child(token_, "Nonce").text().set(ptzd::base64_encode(nonce).c_str());
    ptzd::child(token_, "Created").text().set(created.c_str());
    return request_.header;
  }
  void name(const std::string& user) { ptzd::child(token_, "Username").text().set(user.c_str()); }
  void type(const std::string& type) {
    ptzd::child(token_, "Password").attribute("Type").set_value(type.c_str());
  }

 private:
  ptzd::SoapRequest request_;
  pugi::xml_node token_;
};

TEST(UsernameTokens, ReplaysAreRefusedAndOldTokensForgotten) {
  auto auth = make_auth();
  Token token;
  const auto now = Authenticator::Clock::now();
  const std::string created = ptzd_test::utc_now();
  EXPECT_EQ(auth.check_username_token(token.sign("nonce-one", created), CHANGES, now).verdict,
            AuthResult::ok);
  EXPECT_EQ(auth.check_username_token(token.sign("nonce-one", created), CHANGES, now + 1min).reason,
            "nonce used before");
  // Once the Created time is beyond the skew, the token is refused as late:
  // the table need not hold it any longer.
  EXPECT_EQ(auth.check_username_token(token.sign("nonce-one", created), CHANGES, now + 6min).reason,
            "Created time outside the allowed clock skew");
}

TEST(UsernameTokens, AFloodOfTokensNeitherLetsAReplayInNorLocksOut) {
  auto auth = make_auth();
  Token token;
  const auto start = Authenticator::Clock::now();
  const std::string first_created = ptzd_test::utc_now(-60);
  ASSERT_EQ(
      auth.check_username_token(token.sign("first-token", first_created), CHANGES, start).verdict,
      AuthResult::ok);
  // More signed requests than the table holds, a second later each second.
  const std::string later = ptzd_test::utc_now(-30);
  for (std::size_t i = 0; i <= Authenticator::CAPACITY; ++i) {
    ASSERT_EQ(auth.check_username_token(token.sign("flood-token-" + std::to_string(i), later),
                                        CHANGES, start)
                  .verdict,
              AuthResult::ok);
  }
  const auto replayed =
      auth.check_username_token(token.sign("first-token", first_created), CHANGES, start);
  EXPECT_EQ(replayed.verdict, AuthResult::refused) << "forgotten, yet not taken again";
  EXPECT_EQ(auth.check_username_token(token.sign("new-token", ptzd_test::utc_now()), CHANGES, start)
                .verdict,
            AuthResult::ok);
}

TEST(UsernameTokens, AWrongPasswordAndAnUnknownNameLookTheSame) {
  auto auth = make_auth();
  Token token;
  const auto wrong =
      auth.check_username_token(token.sign(ptzd::random_bytes(16), ptzd_test::utc_now(), "nope"));
  token.name("mallory");
  const auto unknown =
      auth.check_username_token(token.sign(ptzd::random_bytes(16), ptzd_test::utc_now()));
  EXPECT_EQ(wrong.verdict, AuthResult::refused);
  EXPECT_EQ(wrong.verdict, unknown.verdict);
  EXPECT_EQ(wrong.reason, unknown.reason);
  EXPECT_EQ(wrong.reason, Authenticator::BAD_CREDENTIALS);
  // An unknown name is hashed against a stand-in, which lets nobody in.
  EXPECT_EQ(
      auth.check_username_token(token.sign(ptzd::random_bytes(16), ptzd_test::utc_now(), "\x01"))
          .reason,
      Authenticator::BAD_CREDENTIALS);
}

TEST(UsernameTokens, OnlyAPasswordDigestIsTaken) {
  auto auth = make_auth();
  Token token;
  const std::string profile =
      "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0";
  const std::pair<std::string, AuthResult::Verdict> types[] = {
      {profile + "#PasswordDigest", AuthResult::ok},
      {profile + "#PasswordText", AuthResult::refused},
      {"", AuthResult::refused},
      {profile + "#PasswordDigestX", AuthResult::refused},
      {"PasswordDigest ", AuthResult::refused},
  };
  for (const auto& [type, verdict] : types) {
    SCOPED_TRACE(type);
    token.type(type);
    EXPECT_EQ(
        auth.check_username_token(token.sign(ptzd::random_bytes(16), ptzd_test::utc_now())).verdict,
        verdict);
  }
}

TEST(GuessBrake, NamesAndAddressesEachHaveTheirCount) {
  using ptzd::GuessBrake;
  const auto pause = [](int failures) {
    return failures <= GuessBrake::FREE_FAILURES
               ? 0L
               : static_cast<long>(
                     (GuessBrake::PAUSE *
                      std::min(failures - GuessBrake::FREE_FAILURES, GuessBrake::MAX_PAUSES))
                         .count());
  };
  {
    SCOPED_TRACE("one name from a hundred addresses");
    GuessBrake brake;
    for (int i = 1; i <= 100; ++i) {
      EXPECT_EQ(brake.failed("10.0.1." + std::to_string(i), "operator").count(), pause(i));
    }
    EXPECT_EQ(brake.failed("10.0.2.1", "viewer").count(), 0) << "another name, another address";
    // The name's owner signs in from its own address: nothing held, and
    // the guessers' run goes on.
    brake.succeeded("10.9.9.9");
    EXPECT_EQ(brake.failed("10.0.3.1", "operator").count(), pause(101));
  }
  {
    SCOPED_TRACE("many names from one address");
    GuessBrake brake;
    for (int i = 1; i <= 10; ++i) {
      EXPECT_EQ(brake.failed("10.0.0.9", "name" + std::to_string(i)).count(), pause(i));
    }
    brake.succeeded("10.0.0.9");
    EXPECT_EQ(brake.failed("10.0.0.9", "another").count(), 0);
  }
  {
    SCOPED_TRACE("an IPv6 prefix is one client");
    GuessBrake brake;
    for (int i = 1; i <= 5; ++i) {
      EXPECT_EQ(brake.failed("2001:db8:1:2::" + std::to_string(i), "").count(), pause(i));
    }
    EXPECT_EQ(brake.failed("2001:db8:1:3::1", "").count(), 0);
    EXPECT_EQ(ptzd::client_of_address("::ffff:192.0.2.7"), "192.0.2.7");
  }
  {
    SCOPED_TRACE("the tables are bounded, the oldest forgotten");
    GuessBrake brake;
    for (int i = 0; i < 5; ++i) {
      (void)brake.failed("192.0.2.1", "");
    }
    for (std::size_t i = 0; i < GuessBrake::CAPACITY; ++i) {
      (void)brake.failed("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                             "." + std::to_string(i % 256),
                         "");
    }
    EXPECT_EQ(brake.failed("192.0.2.1", "").count(), 0);
  }
  {
    SCOPED_TRACE("a run fades");
    GuessBrake brake;
    const auto now = GuessBrake::Clock::now();
    for (int i = 0; i < 5; ++i) {
      (void)brake.failed("192.0.2.1", "operator", now);
    }
    EXPECT_EQ(brake.failed("192.0.2.2", "operator", now + GuessBrake::MEMORY + 1s).count(), 0);
  }
}

}  // namespace
