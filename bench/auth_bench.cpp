// ptzd's authenticator on its own: what a challenge, a request signed with
// HTTP digest and one signed with a WS-UsernameToken cost, with its tables
// empty and again once 100,000 challenges (each answered by a signed
// request) and 100,000 signed ONVIF requests have passed. The tables forget
// their oldest entries and never walk themselves, so the full ones should
// cost about what the empty ones do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "ptzd/auth.hpp"
#include "ptzd/crypto.hpp"
#include "ptzd/soap.hpp"
#include "tests/support/soap_envelope.hpp"

namespace {

constexpr int PRELOAD = 100000;

std::string nonce_of(const std::string& challenge) {
  const auto start = challenge.find("nonce=\"") + 7;
  return challenge.substr(start, challenge.find('"', start) - start);
}

char hex_digit(unsigned value) { return "0123456789abcdef"[value & 15]; }

std::string nonce_count(unsigned long count) {
  std::string text(8, '0');
  for (int at = 7; at >= 0; --at, count >>= 4) {
    text[static_cast<std::size_t>(at)] = hex_digit(static_cast<unsigned>(count));
  }
  return text;
}

std::string digest(const std::string& nonce, unsigned long count) {
  const std::string uri = "/api/cameras/1/stop";
  const std::string nc = nonce_count(count);
  const std::string ha1 = ptzd::hex(ptzd::md5("operator:ptzd:secret"));
  const std::string ha2 = ptzd::hex(ptzd::md5("POST:" + uri));
  const std::string response =
      ptzd::hex(ptzd::md5(ha1 + ":" + nonce + ":" + nc + ":c0ffee:auth:" + ha2));
  return "Digest username=\"operator\", realm=\"ptzd\", nonce=\"" + nonce + "\", uri=\"" + uri +
         "\", qop=auth, nc=" + nc + ", cnonce=\"c0ffee\", response=\"" + response + "\"";
}

// One parsed request whose UsernameToken is signed again for each use.
class Token {
 public:
  Token() {
    // Signed once here; sign() signs it again for each use.
    const std::string nonce = "12345678";
    const std::string created = support::utc_now();
    const auto text = support::envelope(
        support::username_token_header("operator",
                                       ptzd::base64_encode(ptzd::sha1(nonce + created + "secret")),
                                       ptzd::base64_encode(nonce), created),
        "<tds:GetScopes/>");
    (void)ptzd::parse_soap(text, request_);
    token_ = ptzd::child(ptzd::child(request_.header, "Security"), "UsernameToken");
  }
  pugi::xml_node sign(unsigned long serial, const std::string& created) {
    const std::string nonce = "nonce-" + std::to_string(serial) + "-padding";
    ptzd::child(token_, "Password")
        .text()
        .set(ptzd::base64_encode(ptzd::sha1(nonce + created + "secret")).c_str());
    ptzd::child(token_, "Nonce").text().set(ptzd::base64_encode(nonce).c_str());
    ptzd::child(token_, "Created").text().set(created.c_str());
    return request_.header;
  }

 private:
  ptzd::SoapRequest request_;
  pugi::xml_node token_;
};

std::string created_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis % 1000));
  return text;
}

std::unique_ptr<ptzd::Authenticator> make_auth() {
  return std::make_unique<ptzd::Authenticator>(
      ptzd::Users::from_text("operator:secret\n", "bench"));
}

// Fresh (state 0), or after the preload (state 1); built once each.
ptzd::Authenticator& authenticator(std::int64_t state) {
  static auto fresh = make_auth();
  static auto loaded = [] {
    auto auth = make_auth();
    for (int i = 0; i < PRELOAD; ++i) {
      (void)auth->check_http_digest(digest(nonce_of(auth->challenge()), 1), "POST",
                                    "/api/cameras/1/stop");
    }
    // Signed a while ago, so the tokens measured are newer than any the
    // full table has to forget.
    Token token;
    const std::string created = support::utc_now(-120);
    for (int i = 0; i < PRELOAD; ++i) {
      (void)auth->check_username_token(token.sign(static_cast<unsigned long>(i), created));
    }
    return auth;
  }();
  return state == 0 ? *fresh : *loaded;
}

void label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "fresh" : "after 100k challenges and 200k signed");
}

void BM_Challenge(benchmark::State& state) {
  auto& auth = authenticator(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(auth.challenge());
  }
  label(state);
}

void BM_DigestSignedRequest(benchmark::State& state) {
  auto& auth = authenticator(state.range(0));
  const std::string nonce = nonce_of(auth.challenge());
  unsigned long count = 0;
  for (auto _ : state) {
    const auto checked =
        auth.check_http_digest(digest(nonce, ++count), "POST", "/api/cameras/1/stop");
    if (checked.verdict != ptzd::AuthResult::ok) {
      state.SkipWithError(("refused: " + checked.reason).c_str());
      break;
    }
  }
  label(state);
}

void BM_TokenSignedRequest(benchmark::State& state) {
  auto& auth = authenticator(state.range(0));
  Token token;
  static unsigned long serial = 1'000'000'000;
  for (auto _ : state) {
    // Created to the millisecond, as busy clients sign.
    const auto checked = auth.check_username_token(token.sign(++serial, created_now()));
    if (checked.verdict != ptzd::AuthResult::ok) {
      state.SkipWithError(("refused: " + checked.reason).c_str());
      break;
    }
  }
  label(state);
}

BENCHMARK(BM_Challenge)->Arg(0)->Arg(1);
BENCHMARK(BM_DigestSignedRequest)->Arg(0)->Arg(1);
BENCHMARK(BM_TokenSignedRequest)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
