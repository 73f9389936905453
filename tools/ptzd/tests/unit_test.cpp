// ptzd's parsers and checks on their own: what a client or a file can hand
// them, right and wrong.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ptzd/auth.hpp"
#include "ptzd/crypto.hpp"
#include "ptzd/discovery.hpp"
#include "ptzd/drive_request.hpp"
#include "ptzd/json_request.hpp"
#include "ptzd/onvif.hpp"
#include "ptzd/options.hpp"
#include "ptzd/soap.hpp"
#include "ptzd/state_store.hpp"
#include "ptzd/tests/soap_wire.hpp"
#include "ptzd/users.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Calls ptzd's parsers, credential checks, drive rules, preset store and discovery answer
// directly, with text and files made here. Good input fixes the exact result; bad input fixes how
// the refusal shows, which is an exception for lists and users files, a fault for SOAP, false with
// a message for JSON moves and an empty optional for durations. Tests on files work in a Scratch
// directory, and those on an Authenticator depend on the order of calls, since it remembers
// nonces, counts and failures. Camera lists come back sorted, run from 1 to 100 and refuse
// repeats, even one hidden in a range as in 1-3,2.
TEST(CameraList, ListsAndRangesAndWhatIsRefused) {
  EXPECT_EQ(ptzd::parse_camera_list("1-3"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ptzd::parse_camera_list("5,1,2"), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(ptzd::parse_camera_list("1-2,8,100"), (std::vector<int>{1, 2, 8, 100}));
  for (const char* bad : {"", "0", "101", "1,1", "1-3,2", "3-1", "a", "1,", "-", "1-", "2-x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)ptzd::parse_camera_list(bad), std::invalid_argument);
  }
}

TEST(PresetList, ADomesNumbersButHome) {
  // Numbers run from 1 to 255, so 0 and 256 lie just outside.
  EXPECT_EQ(ptzd::parse_preset_list("1-3,200"), (std::vector<int>{1, 2, 3, 200}));
  EXPECT_EQ(ptzd::parse_preset_list("255"), (std::vector<int>{255}));
  // 99 is refused inside a range as well as alone: 90-100 fails although neither end is 99.
  for (const char* bad : {"", "0", "256", "99", "90-100", "1,1", "3-1", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)ptzd::parse_preset_list(bad), std::invalid_argument);
  }
}

// Gives each test a new directory and removes it with everything in it afterwards, also when an
// assertion ended the test early. The aliases of this class only give the tests a suite name that
// fits them.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path().string() + "/ptzd-unit-XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so it needs the string's own writable
    // buffer and not a constant.
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text, fs::perms mode) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the mode changes. Some modes asked for here leave the owner no right to write.
    std::ofstream(path) << text;
    fs::permissions(path, mode);
    return path;
  }
  std::string dir_;
};

using UsersFile = Scratch;

TEST_F(UsersFile, OnlyItsOwnerMayReadIt) {
  using fs::perms;
  // The comment and the blank line yield no user, hence a size of 2. Only the first colon
  // separates name and password, so the password read for operator is pass:with:colons.
  const std::string text = "# who may drive\noperator:pass:with:colons\n\nviewer:v\n";
  const auto users = ptzd::Users::load(write("ok", text, perms::owner_read | perms::owner_write));
  EXPECT_EQ(users.size(), 2U);
  EXPECT_EQ(users.password("operator"), "pass:with:colons");
  EXPECT_EQ(users.password("nobody"), std::nullopt);
  // These are modes 0440 and 0604: a read bit for the group or for others is enough on its own to
  // have the file refused.
  for (const auto mode : {perms::owner_read | perms::group_read,
                          perms::owner_read | perms::owner_write | perms::others_read}) {
    // The message matters here, since it tells the user which mode to set, and EXPECT_THROW would
    // check only the type.
    try {
      (void)ptzd::Users::load(write("wide", text, mode));
      // Reached only when load returned instead of throwing.
      ADD_FAILURE() << "a users file others can read was taken";
    } catch (const ptzd::UsersError& error) {
      EXPECT_NE(std::string(error.what()).find("make it 0600"), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW((void)ptzd::Users::load(dir_ + "/missing"), ptzd::UsersError);
}

TEST(Users, LinesThatAreNotNameAndPassword) {
  // A text that names no user at all is refused, such as a lone comment, and so are a missing
  // colon, an empty name, an empty password and a name given twice.
  for (const char* bad :
       {"", "# nobody\n", "operator\n", ":password\n", "operator:\n", "a:1\na:2\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)ptzd::Users::from_text(bad, "test"), ptzd::UsersError);
  }
}

// A UsernameToken as a client signs it, parsed as ptzd parses requests.
struct Signed {
  // Default arguments are evaluated at each call, so two tokens made with the same password still
  // get nonces and times of their own. Pass them by hand only to repeat or spoil one.
  explicit Signed(const std::string& password, const std::string& nonce = ptzd::random_bytes(16),
                  const std::string& created = ptzd_test::utc_now()) {
    const auto text = ptzd_test::envelope(
        ptzd_test::security_header("operator", password, nonce, created), "<tds:GetScopes/>");
    // parse_soap returns a fault when it refuses, so having no value means that the request was
    // filled in.
    EXPECT_FALSE(ptzd::parse_soap(text, request).has_value());
  }
  ptzd::SoapRequest request;
};

TEST(UsernameToken, RightWrongReplayedAndLate) {
  ptzd::Authenticator auth(ptzd::Users::from_text("operator:secret\n", "test"));
  // This token is checked without a Use and is spent by that first check; the later lines rely on
  // it being used up.
  const Signed good("secret");
  EXPECT_EQ(auth.check_username_token(good.request.header).verdict, ptzd::AuthResult::ok);
  const auto replayed = auth.check_username_token(good.request.header);
  EXPECT_EQ(replayed.verdict, ptzd::AuthResult::refused);
  EXPECT_EQ(replayed.reason, "nonce used before");
  // A token that only read may read again, and is then good for no change.
  using Use = ptzd::Authenticator::Use;
  const Signed read("secret");
  EXPECT_EQ(auth.check_username_token(read.request.header, Use::reads).verdict,
            ptzd::AuthResult::ok);
  EXPECT_EQ(auth.check_username_token(read.request.header, Use::reads).verdict,
            ptzd::AuthResult::ok);
  EXPECT_EQ(auth.check_username_token(read.request.header, Use::changes).verdict,
            ptzd::AuthResult::refused);
  // The first token again: it was spent by a check that was not a read, so it does not serve for a
  // read either.
  EXPECT_EQ(auth.check_username_token(good.request.header, Use::reads).verdict,
            ptzd::AuthResult::refused);
  // The same nonce signed at another time is another token.
  const std::string nonce = ptzd::random_bytes(16);
  // The -1 makes the two Created times differ although the calls run moments apart. With equal
  // times this would be a replay, and the second check would be refused.
  EXPECT_EQ(
      auth.check_username_token(Signed("secret", nonce, ptzd_test::utc_now(-1)).request.header)
          .verdict,
      ptzd::AuthResult::ok);
  EXPECT_EQ(auth.check_username_token(Signed("secret", nonce, ptzd_test::utc_now()).request.header)
                .verdict,
            ptzd::AuthResult::ok);

  struct Case {
    const char* what;
    Signed token;
    const char* reason;
  };
  // Each token has one flaw and is right otherwise, so the reason reported can be tied to that
  // flaw. Each also has its own nonce, so none is refused as a replay of another.
  const Case cases[] = {
      {"wrong password", Signed("nope"), ptzd::Authenticator::BAD_CREDENTIALS},
      {"too old", Signed("secret", ptzd::random_bytes(16), ptzd_test::utc_now(-3600)),
       "Created time outside the allowed clock skew"},
      {"from the future", Signed("secret", ptzd::random_bytes(16), ptzd_test::utc_now(3600)),
       "Created time outside the allowed clock skew"},
      {"short nonce", Signed("secret", "abc"), "bad nonce"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto checked = auth.check_username_token(test.token.request.header);
    EXPECT_EQ(checked.verdict, ptzd::AuthResult::refused);
    EXPECT_EQ(checked.reason, test.reason);
    // The name the token claims is reported even when the token is refused.
    EXPECT_EQ(checked.user, "operator");
  }
  // Without a security header the verdict is missing and not refused, which keeps a client that
  // sent no credentials apart from one that sent bad ones.
  ptzd::SoapRequest unsigned_request;
  ASSERT_FALSE(ptzd::parse_soap(ptzd_test::envelope("", "<tds:GetScopes/>"), unsigned_request));
  EXPECT_EQ(auth.check_username_token(unsigned_request.header).verdict, ptzd::AuthResult::missing);
}

// The response a browser computes for a challenge.
std::string digest_answer(const std::string& challenge, const std::string& password,
                          const std::string& nc) {
  // The 7 steps over the characters of nonce=" to the first one of the value, which then runs up
  // to the next quote.
  const auto start = challenge.find("nonce=\"") + 7;
  const std::string nonce = challenge.substr(start, challenge.find('"', start) - start);
  // The first hash covers user, realm and password. Its name and realm must be the ones in the
  // header below, or a right password would fail.
  const std::string ha1 = ptzd::hex(ptzd::md5("operator:ptzd:" + password));
  // Method and path are fixed, so an answer made here is good only for a check called with GET and
  // /api/cameras.
  const std::string ha2 = ptzd::hex(ptzd::md5("GET:/api/cameras"));
  // The nonce, count and client nonce are hashed and also sent in the clear. Both places must
  // carry the same text for the server to arrive at the same response.
  const std::string response =
      ptzd::hex(ptzd::md5(ha1 + ":" + nonce + ":" + nc + ":c0ffee:auth:" + ha2));
  return "Digest username=\"operator\", realm=\"ptzd\", nonce=\"" + nonce +
         "\", uri=\"/api/cameras\", qop=auth, nc=" + nc + ", cnonce=\"c0ffee\", response=\"" +
         response + "\"";
}

TEST(HttpDigest, CountsGoUpAndNoncesAreOurs) {
  ptzd::Authenticator auth(ptzd::Users::from_text("operator:secret\n", "test"));
  // One nonce serves several requests as long as the count goes up: 00000001 and 00000002 pass,
  // and a second 00000002 is refused although its response is right.
  const std::string challenge = auth.challenge();
  EXPECT_EQ(
      auth.check_http_digest(digest_answer(challenge, "secret", "00000001"), "GET", "/api/cameras")
          .verdict,
      ptzd::AuthResult::ok);
  EXPECT_EQ(
      auth.check_http_digest(digest_answer(challenge, "secret", "00000002"), "GET", "/api/cameras")
          .verdict,
      ptzd::AuthResult::ok);
  const auto again =
      auth.check_http_digest(digest_answer(challenge, "secret", "00000002"), "GET", "/api/cameras");
  EXPECT_EQ(again.verdict, ptzd::AuthResult::refused);
  EXPECT_EQ(again.reason, "nonce count used before");
  // A new challenge, so that the count of 00000001 is fresh and the password is all that is wrong.
  EXPECT_EQ(auth.check_http_digest(digest_answer(auth.challenge(), "wrong", "00000001"), "GET",
                                   "/api/cameras")
                .reason,
            ptzd::Authenticator::BAD_CREDENTIALS);
  // Signed right, but with a nonce ptzd never gave: answered with a new one.
  const auto forged = auth.check_http_digest(
      digest_answer("nonce=\"0123456789abcdef\"", "secret", "00000001"), "GET", "/api/cameras");
  EXPECT_EQ(forged.verdict, ptzd::AuthResult::missing);
  // Another scheme than Digest counts as no credentials, not as wrong ones.
  EXPECT_EQ(auth.check_http_digest("Basic b3BlcmF0b3I6c2VjcmV0", "GET", "/api/cameras").verdict,
            ptzd::AuthResult::missing);
}

TEST(FailureDelay, GrowsAfterAFewFailuresAndEndsWithASuccess) {
  ptzd::Authenticator auth(ptzd::Users::from_text("operator:secret\n", "test"));
  std::vector<long> pauses;
  // Three failures cost nothing. From the fourth on, the pause grows by 500 with each one: 500,
  // 1000, 1500.
  for (int i = 0; i < 6; ++i) {
    pauses.push_back(static_cast<long>(auth.failed("10.0.0.9", "").count()));
  }
  EXPECT_EQ(pauses, (std::vector<long>{0, 0, 0, 500, 1000, 1500}));
  EXPECT_EQ(auth.failed("10.0.0.8", "").count(), 0) << "another address has its own count";
  // A success clears the count of this address. Without it the next failure would be the seventh
  // and would bring a pause; after it, it counts as the first again.
  auth.succeeded("10.0.0.9", "");
  EXPECT_EQ(auth.failed("10.0.0.9", "").count(), 0);
}

TEST(Soap, WhatIsRefusedBeforeAnyOperationRuns) {
  const std::string move = "<tptz:Stop><tptz:ProfileToken>cam1</tptz:ProfileToken></tptz:Stop>";
  struct Case {
    const char* what;
    std::string text;
  };
  // The document type is caught in upper and lower case. The last case is valid XML padded with 65
  // * 1024 = 66560 spaces, so its size alone is at fault, just over the 65536 bytes of 64 KB.
  const Case cases[] = {
      {"empty", ""},
      {"cut", ptzd_test::envelope("", move).substr(0, 120)},
      {"a DTD", "<!DOCTYPE s:Envelope>" + ptzd_test::envelope("", move)},
      {"an entity", "<!doctype x [<!ENTITY a 'b'>]>" + ptzd_test::envelope("", move)},
      {"SOAP 1.1", "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" +
                       move + "</e:Body></e:Envelope>"},
      {"an empty body", ptzd_test::envelope("", "")},
      {"over 64 KB", ptzd_test::envelope("", move + std::string(65 * 1024, ' '))},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    ptzd::SoapRequest request;
    const auto fault = ptzd::parse_soap(test.text, request);
    // An assertion that ends the test, because the next line reads the fault.
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->subcode, "ter:WellFormed");
  }
  ptzd::SoapRequest request;
  // The same Stop request goes through in a plain envelope, which shows that the cases above
  // failed for their flaw and not for the operation in them.
  ASSERT_FALSE(ptzd::parse_soap(ptzd_test::envelope("", move), request).has_value());
  EXPECT_EQ(request.name, "Stop");
  EXPECT_EQ(request.ns, ptzd::ns::PTZ);
  EXPECT_EQ(ptzd::child_text(request.operation, "ProfileToken"), "cam1");
}

TEST(Duration, TimeoutsAsClientsWriteThem) {
  // The parts add up in milliseconds: P1DT1S is 86400000 + 1000 = 86401000. A designator without a
  // number, a number without a designator and a T with nothing behind it are refused. PTnanS is
  // there because C's own number readers would take nan.
  const std::pair<const char*, std::optional<long>> cases[] = {
      {"PT1S", 1000},           {"PT0.5S", 500},         {"PT1M30S", 90000},
      {"PT1H", 3600000},        {"P1DT1S", 86401000},    {"PT", std::nullopt},
      {"P", std::nullopt},      {"1S", std::nullopt},    {"PT-1S", std::nullopt},
      {"PT1X", std::nullopt},   {"PTS", std::nullopt},   {"PT1", std::nullopt},
      {"PT1STT", std::nullopt}, {"PTnanS", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = ptzd::parse_duration(text);
    // Both must be present or both absent before the values are compared, since the lines below
    // read through the two optionals.
    ASSERT_EQ(parsed.has_value(), expected.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->count(), *expected);
    }
  }
}

TEST(JsonRequests, MovesAndLensAsTheApiTakesThem) {
  ptzd::DriveRequest drive;
  std::string problem;
  ASSERT_TRUE(ptzd::move_request(
      nlohmann::json{{"direction", "down-right"}, {"speed", 40}, {"timeout_ms", 1500}}, drive,
      problem));
  // Right and up are 1, left and down are -1, so down-right gives 1 and -1.
  EXPECT_EQ(drive.pan, 1);
  EXPECT_EQ(drive.tilt, -1);
  EXPECT_EQ(drive.speed, 40);
  EXPECT_EQ(drive.timeout, 1500ms);
  ptzd::DriveRequest lens;
  ASSERT_TRUE(ptzd::lens_request("iris", nlohmann::json{{"direction", "close"}}, lens, problem));
  EXPECT_EQ(lens.iris, -1);
  // An axis the request does not name stays unset. That differs from 0, which asks for the axis to
  // stop.
  EXPECT_FALSE(lens.pan.has_value());
  // Each word moves its own axes, the way it says.
  const std::tuple<const char*, int, int> directions[] = {
      {"left", -1, 0},    {"right", 1, 0},    {"up", 0, 1},          {"down", 0, -1},
      {"up-left", -1, 1}, {"up-right", 1, 1}, {"down-left", -1, -1}, {"stop", 0, 0}};
  for (const auto& [word, pan, tilt] : directions) {
    SCOPED_TRACE(word);
    ptzd::DriveRequest moved;
    ASSERT_TRUE(ptzd::move_request(nlohmann::json{{"direction", word}}, moved, problem));
    // An empty optional equals no int, so left must set tilt to 0 and stop must set both axes;
    // leaving them out would fail here.
    EXPECT_EQ(moved.pan, pan);
    EXPECT_EQ(moved.tilt, tilt);
  }
  const std::tuple<const char*, const char*, int> lens_words[] = {
      {"zoom", "tele", 1},   {"zoom", "wide", -1}, {"focus", "far", 1},
      {"focus", "near", -1}, {"iris", "open", 1},  {"zoom", "stop", 0}};
  for (const auto& [axis, word, value] : lens_words) {
    SCOPED_TRACE(word);
    ptzd::DriveRequest moved;
    ASSERT_TRUE(ptzd::lens_request(axis, nlohmann::json{{"direction", word}}, moved, problem));
    // Picks the axis the word should have moved. On all three the sign follows the word: tele, far
    // and open are 1, wide and near are -1.
    const auto& driven = std::string(axis) == "zoom"    ? moved.zoom
                         : std::string(axis) == "focus" ? moved.focus
                                                        : moved.iris;
    EXPECT_EQ(driven, value);
  }
  // The first body is a JSON null and not an empty object, because empty braces call json's
  // default constructor. It must be refused like the others, without an exception.
  const nlohmann::json bad_moves[] = {{},
                                      {{"direction", 3}},
                                      {{"direction", "in"}},
                                      {{"direction", "up"}, {"speed", -1}},
                                      {{"direction", "up"}, {"speed", 1.5}},
                                      {{"direction", "up"}, {"timeout_ms", "1s"}}};
  for (const auto& body : bad_moves) {
    SCOPED_TRACE(body.dump());
    ptzd::DriveRequest ignored;
    // The string is shared by all rounds. A message left from the round before would hide a
    // refusal that gives no reason.
    problem.clear();
    EXPECT_FALSE(ptzd::move_request(body, ignored, problem));
    EXPECT_FALSE(problem.empty());
  }
  // The words belong to their axis: tele is fine for zoom and means nothing for focus.
  EXPECT_FALSE(ptzd::lens_request("focus", nlohmann::json{{"direction", "tele"}}, lens, problem));
  nlohmann::json body;
  // Well-formed JSON, but an array where a request has to be an object; the next one is cut off.
  EXPECT_FALSE(ptzd::parse_json_body("[]", body, problem));
  EXPECT_FALSE(ptzd::parse_json_body("{\"a\":", body, problem));
  // Leading zeros do no harm, and a number past 100 gives 0, which is no camera's number.
  EXPECT_EQ(ptzd::camera_in_path("007"), 7);
  EXPECT_EQ(ptzd::camera_in_path("101"), 0);
}

using StateFile = Scratch;

// On the wire a camera does what its last frame says, and a focus or iris
// frame carries no movement or zoom: what a camera is taken to do after a
// request is what was asked last.
TEST(DriveRequest, WhatWasAskedLastIsWhatTheCameraDoes) {
  using ptzd::Drive;
  // A request's axes, each left out unless given.
  struct Ask {
    std::optional<int> pan{};
    std::optional<int> tilt{};
    std::optional<int> zoom{};
    std::optional<int> focus{};
    std::optional<int> iris{};
    // The speed goes with pan and tilt. A focus over a move at 30 keeps the 30 although its
    // request says 50, while a pan and tilt of 0 at speed 10 do set it to 10.
    int speed = 50;
  };
  struct Case {
    const char* name;
    Drive current;
    Ask ask;
    Drive expected;
  };
  // Only an axis that starts ends the others: zoom 1 over a running iris clears the iris, but zoom
  // 0 over a running focus leaves the focus at 1. A focus that starts clears pan and zoom
  // together.
  const Case cases[] = {
      {"a move over a focus ends the focus",
       {.focus = -1},
       {.pan = 1, .tilt = 0, .speed = 30},
       {.pan = 1, .speed = 30}},
      {"a zoom over an iris ends the iris", {.iris = 1}, {.zoom = 1}, {.zoom = 1}},
      {"a focus over a move and zoom ends both",
       {.pan = 1, .zoom = 1, .speed = 30},
       {.focus = 1},
       {.focus = 1, .speed = 30}},
      {"a zoom keeps the move going",
       {.pan = -1, .tilt = 1, .speed = 20},
       {.zoom = -1},
       {.pan = -1, .tilt = 1, .zoom = -1, .speed = 20}},
      {"a stopped zoom leaves the focus", {.focus = 1}, {.zoom = 0}, {.focus = 1}},
      {"an iris stopped", {.iris = 1}, {.iris = 0}, {}},
      {"pan and tilt stopped keep the zoom",
       {.pan = 1, .zoom = 1, .speed = 70},
       {.pan = 0, .tilt = 0, .speed = 10},
       {.zoom = 1, .speed = 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ptzd::DriveRequest request;
    request.pan = c.ask.pan;
    request.tilt = c.ask.tilt;
    request.zoom = c.ask.zoom;
    request.focus = c.ask.focus;
    request.iris = c.ask.iris;
    request.speed = c.ask.speed;
    // overlay is tried only with requests that pass this check, so the cases say nothing about
    // what it does with others.
    EXPECT_TRUE(ptzd::unit_directions(request));
    EXPECT_EQ(ptzd::overlay(c.current, request), c.expected);
  }
}

TEST(DriveRequest, PanComesWithTiltAndEachDirectionIsAUnit) {
  struct Case {
    std::optional<int> pan;
    std::optional<int> tilt;
    std::optional<int> lens;  // zoom, focus and iris in turn
    bool unit;
  };
  // Pan and tilt come together or not at all, and 0 counts as given: a tilt of 0 without a pan is
  // refused. Values run from -1 to 1, so 2 and -2 are the first ones outside.
  const Case cases[] = {
      {1, -1, std::nullopt, true},
      {std::nullopt, std::nullopt, -1, true},
      {1, std::nullopt, std::nullopt, false},
      {std::nullopt, 0, std::nullopt, false},
      {2, 0, std::nullopt, false},
      {0, -2, std::nullopt, false},
      {std::nullopt, std::nullopt, 2, false},
      {std::nullopt, std::nullopt, -2, false},
  };
  for (const Case& c : cases) {
    // Puts the same lens value on zoom, focus and iris in turn, so the eight cases make 24
    // requests and no lens axis escapes the check.
    for (int lens = 0; lens < 3; ++lens) {
      ptzd::DriveRequest request;
      request.pan = c.pan;
      request.tilt = c.tilt;
      (lens == 0 ? request.zoom : lens == 1 ? request.focus : request.iris) = c.lens;
      // An axis left out is printed as 9, a number no case uses, so it cannot be mistaken for a
      // given 0. The last number tells which lens axis was set.
      EXPECT_EQ(ptzd::unit_directions(request), c.unit)
          << c.pan.value_or(9) << " " << c.tilt.value_or(9) << " " << c.lens.value_or(9) << " "
          << lens;
    }
  }
}

TEST_F(StateFile, NamesSurviveAndTheFileIsReplacedWhole) {
  {
    // The braces end this store before the next one opens, so what the second one knows has to
    // come from the file. The callback fails the test, because a good file must load without a
    // warning.
    ptzd::StateStore store(dir_, [](const std::string& warning) { ADD_FAILURE() << warning; });
    ptzd::CameraPresets presets;
    // The quotes in the name have to be escaped in the JSON and come back unchanged.
    presets.presets[3] = {3, "Gate \"north\""};
    presets.home_set = true;
    store.update(2, presets);
  }
  ptzd::StateStore again(dir_, [](const std::string& warning) { ADD_FAILURE() << warning; });
  EXPECT_EQ(again.camera(2).presets.at(3).name, "Gate \"north\"");
  EXPECT_TRUE(again.camera(2).home_set);
  // A camera never stored reads as one without presets, not as an error.
  EXPECT_TRUE(again.camera(1).presets.empty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"presets.json"}) << "no temporary file left";
  // The mask leaves the nine permission bits, which must be 0600.
  EXPECT_EQ(fs::status(again.path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StateFile, ADamagedFileIsSetAsideAndReported) {
  // Damage is more than broken JSON. The first text is cut off, but the others parse: one has
  // preset 99, one has preset 4 twice, and one is an array where an object belongs.
  const std::string damaged[] = {"{\"format\":1,\"cameras\":{\"2\":{\"presets\":[{\"number\":",
                                 "{\"format\":1,\"cameras\":{\"2\":{\"presets\":[{\"number\":99,"
                                 "\"name\":\"home\"}]}}}",
                                 "{\"format\":1,\"cameras\":{\"2\":{\"presets\":[{\"number\":4,"
                                 "\"name\":\"a\"},{\"number\":4,\"name\":\"b\"}]}}}",
                                 "[]"};
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    write("presets.json", text, fs::perms::owner_read | fs::perms::owner_write);
    // Static, so the callback can write to it without a capture; cleared each round so that an old
    // warning cannot stand in for a missing one.
    static std::string warned;
    warned.clear();
    ptzd::StateStore store(dir_, [](const std::string& warning) { warned = warning; });
    EXPECT_NE(warned.find("moved it to"), std::string::npos) << warned;
    // The store still opens after the damage and starts without presets.
    EXPECT_TRUE(store.camera(2).presets.empty());
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // rfind from position 0 finds the text only at the very start, so this asks whether the name
      // begins with the prefix.
      if (entry.path().filename().string().rfind("presets.json.corrupt-", 0) == 0) {
        std::ifstream in(entry.path());
        std::ostringstream back;
        back << in.rdbuf();
        // Files set aside in earlier rounds are still in the directory, so one of them holding
        // this round's text is enough.
        kept = kept || back.str() == text;
      }
    }
    EXPECT_TRUE(kept) << "the damaged file is kept as it was";
  }
  // Each damaged file kept apart, even within one second.
  int aside = 0;
  // Counts over all rounds: four damaged files must leave four names. If a later one took the name
  // of an earlier one, the count would fall short.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    aside += entry.path().filename().string().rfind("presets.json.corrupt-", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(aside, static_cast<int>(std::size(damaged)));
}

TEST(Discovery, AProbeIsAnsweredWithTheDeviceAddress) {
  ptzd::DeviceIdentity identity;
  identity.serial = "abc";
  identity.listen_port = 8080;
  const std::string probe =
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
      "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
      "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><s:Header><a:MessageID>uuid:1"
      "</a:MessageID></s:Header><s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types>"
      "</d:Probe></s:Body></s:Envelope>";
  const auto answer = ptzd::Discovery::answer(probe, identity, "10.1.2.3", "id");
  EXPECT_NE(answer.find("<d:XAddrs>http://10.1.2.3:8080/onvif/device_service</d:XAddrs>"),
            std::string::npos)
      << answer;
  // The answer repeats the probe's MessageID, by which a client knows which of its probes is being
  // answered.
  EXPECT_NE(answer.find("<wsa:RelatesTo>uuid:1</wsa:RelatesTo>"), std::string::npos);
  std::string printer = probe;
  // 26 is the length of dn:NetworkVideoTransmitter, so the type asked for is all that changes in
  // the probe.
  printer.replace(printer.find("dn:NetworkVideoTransmitter"), 26, "p:Printer");
  EXPECT_EQ(ptzd::Discovery::answer(printer, identity, "10.1.2.3", "id"), "");
  EXPECT_EQ(ptzd::Discovery::answer("<junk", identity, "10.1.2.3", "id"), "");
}

}  // namespace
