// Values as clients write them, right and wrong: numbers and durations by
// their XML Schema forms, tokens exactly as sent, JSON numbers, and a
// state directory ptzd cannot use.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ptzd/config_error.hpp"
#include "ptzd/json_request.hpp"
#include "ptzd/onvif.hpp"
#include "ptzd/soap.hpp"
#include "ptzd/state_store.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace {

namespace fs = std::filesystem;

// Gives ptzd's value readers text at the edges of what XML Schema and JSON allow, and checks the
// value read as well as the refusal of near misses. The float, duration and boolean readers refuse
// with an empty optional. Tokens and JSON numbers are tried inside a whole request or body,
// because they can be refused while it is parsed or only when the value is read from it. The last
// test opens a StateStore on directories it cannot use. Floats come first: 1e39 is too large and
// becomes infinity, 1e-50 too small and becomes 0.
TEST(XsFloat, TheSchemasFormsAndNothingElse) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<const char*, float> valid[] = {
      {"1", 1},        {"-0.5", -0.5F}, {".5", 0.5F},     {"+0.5", 0.5F},   {"5.", 5},
      {"1e0", 1},      {"1E-1", 0.1F},  {"-1e+0", -1},    {"0.25 ", 0.25F}, {"\t1\n", 1},
      {"INF", inf},    {"-INF", -inf},  {"+INF", inf},    {"1e39", inf},    {"-1e39", -inf},
      {"1e-50", 0.0F}, {"007", 7},      {"1.00000001", 1}};
  for (const auto& [text, value] : valid) {
    SCOPED_TRACE(text);
    const auto parsed = ptzd::parse_xs_float(text);
    ASSERT_TRUE(parsed.has_value());
    // An exact comparison, so the result must be the nearest float: 1.00000001 is 1, since floats
    // near 1 lie about 0.0000001 apart.
    EXPECT_EQ(*parsed, value);
  }
  // Kept out of the table because NaN equals nothing, not even itself.
  const auto nan = ptzd::parse_xs_float("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  const auto negative_zero = ptzd::parse_xs_float("-0");
  ASSERT_TRUE(negative_zero.has_value());
  // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(*negative_zero));

  // C's strtof would take several of these, such as 0x1, nan, inf and Infinity, and would stop
  // quietly after the 1 of 1abc. The last one is a full-width digit, not the ASCII 1.
  for (const char* invalid :
       {"",  " ", "0x1", "0X1",   "1abc", "nan", "inf", "-inf", "Infinity", "+NaN", "1e",  "e1",
        ".", "+", "-",   "1.2.3", "1 2",  "--1", "+-1", "1e+",  "1e1.5",    "1,5",  "0b1", "１"}) {
    SCOPED_TRACE(invalid);
    EXPECT_FALSE(ptzd::parse_xs_float(invalid).has_value());
  }
}

TEST(XsDuration, TheSchemasFormsInTheirOrder) {
  // Fractions round to the nearest millisecond, a half going up: 0.0005 s is 1 and 0.0004 s is 0.
  // Only seconds may have a fraction. Years and months are taken when they are 0 and refused
  // otherwise, having no fixed length. Twenty nines are refused and do not wrap around.
  const std::pair<const char*, std::optional<long>> cases[] = {
      {"P0DT1.5S", 1500},
      {"PT1M", 60000},
      {"PT.5S", 500},
      {"PT1.S", 1000},
      {"PT0.0005S", 1},
      {"PT0.0004S", 0},
      {"P0Y0M0DT1S", 1000},
      {"P1DT1S", 86401000},
      {"P1D", 86400000},
      {"PT1H1M1.25S", 3661250},
      {"PT0S", 0},
      {"PT0x1S", std::nullopt},
      {"PT1e0S", std::nullopt},
      {"PT+1S", std::nullopt},
      {"-PT1S", std::nullopt},
      {"pt1s", std::nullopt},
      {"PT1.5M", std::nullopt},
      {"PT1S1M", std::nullopt},
      {"PT1M1H", std::nullopt},
      {"P1DT", std::nullopt},
      {"PT1S ", 1000},
      {"P1M", std::nullopt},
      {"P1Y", std::nullopt},
      {"PT1SS", std::nullopt},
      {"PT.S", std::nullopt},
      {"P1.5D", std::nullopt},
      {"PT99999999999999999999S", std::nullopt},
      {"PTT1S", std::nullopt},
      {"P1H", std::nullopt},
      {"PT1D", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = ptzd::parse_duration(text);
    ASSERT_EQ(parsed.has_value(), expected.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->count(), *expected);
    }
  }
}

TEST(XsBoolean, OnlyItsFourWords) {
  for (const char* yes : {"true", "1", " true "}) {
    EXPECT_EQ(ptzd::parse_xs_boolean(yes), true) << yes;
  }
  for (const char* no : {"false", "0"}) {
    // An empty optional does not equal false, so a refusal cannot pass here as a no.
    EXPECT_EQ(ptzd::parse_xs_boolean(no), false) << no;
  }
  for (const char* neither : {"", "TRUE", "yes", "2", "01", "truex"}) {
    EXPECT_FALSE(ptzd::parse_xs_boolean(neither).has_value()) << neither;
  }
}

TEST(Tokens, ExactlyAsSentAndNoCharacterXmlForbids) {
  const auto stop = [](const std::string& token) {
    return ptzd_test::envelope(
        "", "<tptz:Stop><tptz:ProfileToken>" + token + "</tptz:ProfileToken></tptz:Stop>");
  };
  // Spaces stay, a comment drops out, and CDATA and character references are read as text. An
  // element inside the token leaves no token to read, although the request itself still parses.
  const std::pair<const char*, std::optional<std::string>> read[] = {
      {"cam1", "cam1"},
      {"cam1 ", "cam1 "},
      {" cam1", " cam1"},
      {"cam<!-- -->1", "cam1"},
      {"cam<![CDATA[1]]>", "cam1"},
      {"cam1&#x20;", "cam1 "},
      {"cam<tt:x/>1", std::nullopt},
  };
  for (const auto& [token, expected] : read) {
    SCOPED_TRACE(token);
    ptzd::SoapRequest request;
    ASSERT_FALSE(ptzd::parse_soap(stop(token), request).has_value());
    EXPECT_EQ(ptzd::token_text(request.operation, "ProfileToken"), expected);
  }
  // 1114112 is 0x110000, one past the last code point. The last string is given its length of 5,
  // or it would end before the zero byte and be a plain cam1.
  for (const std::string& token :
       {std::string("cam1&#0;"), std::string("cam1&#x1;"), std::string("cam1&#xFFFE;"),
        std::string("cam1&#1114112;"), std::string("cam1&#;"), std::string("cam1&#x;"),
        std::string("cam1\x01"), std::string("cam1\0", 5)}) {
    SCOPED_TRACE(token);
    ptzd::SoapRequest request;
    const auto fault = ptzd::parse_soap(stop(token), request);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->subcode, "ter:InvalidArgVal");
  }
  // Characters XML allows, written out or as references, are fine.
  ptzd::SoapRequest request;
  // The references are the digit 1 and a tab, and the last two bytes are one accented letter in
  // UTF-8.
  EXPECT_FALSE(ptzd::parse_soap(stop("cam&#49;&#x9;\t\r\n\xc3\xa9"), request).has_value());
}

TEST(JsonNumbers, JsonNumbersAndIntegersWhereIntegers) {
  struct Case {
    const char* body;
    bool parses;
    bool moves;
  };
  // 40.0 and 4e1 equal 40 but are not written as integers, so they parse and then make no move.
  // 18446744073709551656 is 2^64 + 40 and would turn into a valid 40 if it wrapped;
  // 9223372036854775808 is 2^63, one more than a signed 64-bit number holds.
  const Case cases[] = {
      {R"({"direction":"up","speed":40})", true, true},
      {R"({"direction":"up","speed":40,"timeout_ms":1500})", true, true},
      {R"({"direction":"up","speed":40.0})", true, false},
      {R"({"direction":"up","speed":4e1})", true, false},
      {R"({"direction":"up","speed":"40"})", true, false},
      {R"({"direction":"up","speed":true})", true, false},
      {R"({"direction":"up","speed":null})", true, false},
      {R"({"direction":"up","speed":101})", true, false},
      {R"({"direction":"up","speed":18446744073709551615})", true, false},
      {R"({"direction":"up","speed":18446744073709551656})", true, false},
      {R"({"direction":"up","timeout_ms":1.5})", true, false},
      {R"({"direction":"up","timeout_ms":"1000"})", true, false},
      {R"({"direction":"up","timeout_ms":9223372036854775808})", true, false},
      {R"({"direction":"up","speed":0x28})", false, false},
      {R"({"direction":"up","speed":40abc})", false, false},
      {R"({"direction":"up","speed":NaN})", false, false},
      {R"({"direction":"up","speed":Infinity})", false, false},
      {R"({"direction":"up","speed":+40})", false, false},
      {R"({"direction":"up","speed":040})", false, false},
      {R"({"direction":"up"} trailing)", false, false},
      {R"({"direction":"up"}{})", false, false},
      {R"({"direction":"up"} // note)", false, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body);
    nlohmann::json body;
    std::string problem;
    ASSERT_EQ(ptzd::parse_json_body(test.body, body, problem), test.parses);
    // Only a body that parsed is handed on to be read as a move.
    if (test.parses) {
      ptzd::DriveRequest drive;
      EXPECT_EQ(ptzd::move_request(body, drive, problem), test.moves);
    }
  }
}

TEST(StateDirectory, OneThatCannotTakeAFileIsRefusedAtStart) {
  std::string pattern = fs::temp_directory_path().string() + "/ptzd-values-XXXXXX";
  const std::string scratch = ::mkdtemp(pattern.data());
  std::ofstream(scratch + "/a-file") << "x";
  fs::create_directory(scratch + "/read-only");
  // The owner can still list and enter the directory but cannot create a file in it.
  fs::permissions(scratch + "/read-only", fs::perms::owner_read | fs::perms::owner_exec);
  // Permissions do not stop root; sysfs takes no new file from anyone.
  const std::string unwritable = ::geteuid() == 0 ? "/sys" : scratch + "/read-only";
  const std::pair<std::string, const char*> cases[] = {
      {scratch + "/missing", "No such file or directory"},
      {scratch + "/a-file", "Not a directory"},
      {unwritable, "cannot be written"},
  };
  for (const auto& [directory, reason] : cases) {
    SCOPED_TRACE(directory);
    try {
      ptzd::StateStore store(directory, [](const std::string&) {});
      // Reached only when the constructor took the directory. The refusal has to come there, not
      // at the first update.
      ADD_FAILURE() << "taken";
    } catch (const ptzd::ConfigError& error) {
      const std::string message = error.what();
      // The message must name the directory as well as the reason, so that the user can tell which
      // setting to look at.
      EXPECT_NE(message.find(directory), std::string::npos) << message;
      EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
  }
  // The directory around the bad ones is accepted, so the refusals above come from the paths
  // themselves.
  EXPECT_NO_THROW(ptzd::StateStore(scratch, [](const std::string&) {}));
  // The owner gets full rights back before the tree is removed, since entries cannot be deleted
  // from a directory without write permission.
  fs::permissions(scratch + "/read-only", fs::perms::owner_all);
  fs::remove_all(scratch);
}

}  // namespace
