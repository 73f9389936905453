// The JSON API's positions and moves, with answering domes on a wire that
// echoes, or carries noise and other domes' replies between the answers.
#include <nlohmann/json.hpp>

#include <cmath>

#include "ptzd/tests/dome_wire.hpp"

namespace ptzd_test {
namespace {

using nlohmann::json;

// Each test runs once for every Faults value of its instantiation. The value builds site_, and
// wire_ and ptzd_ are references into that site, so site_ has to stay declared before them.
class Positions : public ::testing::TestWithParam<DomeWire::Faults> {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on against a ptzd
  // that has no port.
  void SetUp() override { ASSERT_GT(ptzd_.port(), 0) << ptzd_.log(); }
  httplib::Client client() { return site_.client(); }
  // A request that fails, or any status but 200, gives a null json, which callers that poll tell
  // apart with is_object() before they look inside.
  json position(int camera) {
    const auto got = client().Get("/api/cameras/" + std::to_string(camera) + "/position");
    if (!got || got->status != 200) {
      return {};
    }
    return json::parse(got->body);
  }
  // Gives 0 when no answer came at all, which no expected status equals.
  int post(const std::string& path, const json& body) {
    const auto got = client().Post(path, body.dump(), "application/json");
    return got ? got->status : 0;
  }
  // Asked until the dome has answered (ptzcam starts meanwhile).
  json answered(int camera) {
    json at;
    eventually([&] {
      at = position(camera);
      // is_object() has to come first: operator[] with a key would quietly turn a null json into
      // an object.
      return at.is_object() && at["estimated"] == false;
    });
    // The last reading is returned even when the wait ran out, so callers still assert on
    // "estimated".
    return at;
  }
  [[nodiscard]] static bool near(const json& value, double wanted, double within) {
    return value.is_number() && std::fabs(value.get<double>() - wanted) <= within;
  }

  static constexpr auto POLL = DomeSite::POLL;
  DomeSite site_{GetParam()};
  DomeWire& wire_ = site_.wire();
  Ptzd& ptzd_ = site_.ptzd();
};

TEST_P(Positions, TheAnsweringDomeIsWhereItSaysAndTheMuteOneIsEstimated) {
  const auto at = answered(1);
  ASSERT_EQ(at["estimated"], false) << at.dump() << ptzd_.log();
  // The same tilt has opposite signs in the two forms: 10 degrees below level is -10/90 in generic
  // y but +10 in degrees. Pan 123.45 is about -0.314 in generic x.
  EXPECT_TRUE(near(at["generic"]["x"], 123.45 / 180.0 - 1.0, 0.003)) << at.dump();
  EXPECT_TRUE(near(at["generic"]["y"], -10.0 / 90.0, 0.003)) << at.dump();
  EXPECT_TRUE(near(at["degrees"]["pan"], 123.45, 0.01)) << at.dump();
  EXPECT_TRUE(near(at["degrees"]["tilt"], 10.0, 0.01)) << at.dump();
  EXPECT_EQ(at["moving"]["pan_tilt"], false);

  // Asked, and asked again: it never answers.
  for (int round = 0; round < 3; ++round) {
    const auto mute = position(2);
    ASSERT_TRUE(mute.is_object());
    EXPECT_EQ(mute["estimated"], true) << mute.dump();
    std::this_thread::sleep_for(POLL);
  }
  // Shows that the dome was really asked, so the estimates come from its silence and not from a
  // query never sent.
  EXPECT_TRUE(eventually([&] { return wire_.queries(2) >= 1; }));
}

TEST_P(Positions, AnAbsoluteMoveGoesThereByTheSetPositionFramesAndEndsIdle) {
  ASSERT_EQ(answered(1)["estimated"], false) << ptzd_.log();
  ASSERT_EQ(post("/api/cameras/1/absolute", {{"x", 0.5}, {"y", 0}, {"zoom", 0.5}}), 200)
      << ptzd_.log();
  const auto sent = wire_.set_positions(3);
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[0].axis, pelco::Axis::pan);
  // Generic x 0.5 is (0.5 + 1) * 180 = 270 degrees, sent in hundredths as 27000.
  EXPECT_EQ(sent[0].word, 27000);
  EXPECT_EQ(sent[1].axis, pelco::Axis::tilt);
  EXPECT_EQ(sent[1].word, 0);
  EXPECT_EQ(sent[2].axis, pelco::Axis::zoom);
  // Half of 65535 is 32767.5, so either rounding is accepted.
  EXPECT_NEAR(sent[2].word, 32768, 1);

  // Read before the wait below, which an idle report from before the move would otherwise satisfy
  // at once.
  EXPECT_EQ(position(1)["moving"]["pan_tilt"], true);
  json at;
  ASSERT_TRUE(eventually([&] {
    at = position(1);
    return at.is_object() && at["moving"]["pan_tilt"] == false && at["moving"]["zoom"] == false;
  })) << at.dump();
  EXPECT_EQ(at["estimated"], false);
  EXPECT_TRUE(near(at["generic"]["x"], 0.5, 0.01)) << at.dump();
  EXPECT_TRUE(near(at["generic"]["y"], 0.0, 0.01)) << at.dump();
  EXPECT_TRUE(near(at["generic"]["zoom"], 0.5, 0.01)) << at.dump();

  // The mute dome is sent its frame all the same, and estimated on its way.
  ASSERT_EQ(post("/api/cameras/2/absolute", {{"pan", 90}}), 200);
  // The count takes in the three frames already sent to camera 1, so the mute dome's frame is the
  // fourth, at index 3. Only pan was asked for, so only a pan frame is expected.
  const auto to_mute = wire_.set_positions(4);
  ASSERT_EQ(to_mute.size(), 4U);
  EXPECT_EQ(to_mute[3].address, 2);
  EXPECT_EQ(to_mute[3].axis, pelco::Axis::pan);
  EXPECT_EQ(to_mute[3].word, 9000);
  ASSERT_TRUE(eventually([&] {
    at = position(2);
    return at.is_object() && at["moving"]["pan_tilt"] == false;
  }));
  EXPECT_EQ(at["estimated"], true);
  EXPECT_TRUE(near(at["degrees"]["pan"], 90.0, 0.01)) << at.dump();
}

TEST_P(Positions, ARelativeMoveIsResolvedAgainstTheAnsweredPosition) {
  ASSERT_EQ(answered(1)["estimated"], false) << ptzd_.log();
  ASSERT_EQ(post("/api/cameras/1/relative", {{"pan", -3.45}, {"tilt", 5}}), 200);
  json at;
  ASSERT_TRUE(eventually([&] {
    at = position(1);
    // The pan is part of the condition because idle alone also holds before the move shows: 123.45
    // - 3.45 = 120.
    return at.is_object() && at["moving"]["pan_tilt"] == false &&
           near(at["degrees"]["pan"], 120.0, 0.01);
  })) << at.dump();
  // Positive tilt goes down here: 10 + 5 = 15.
  EXPECT_TRUE(near(at["degrees"]["tilt"], 15.0, 0.01)) << at.dump();
}

INSTANTIATE_TEST_SUITE_P(Wires, Positions,
                         ::testing::Values(DomeWire::Faults{}, DomeWire::Faults{true, false},
                                           DomeWire::Faults{false, true},
                                           DomeWire::Faults{true, true}),
                         [](const auto& param_info) {
                           const auto& faults = param_info.param;
                           return std::string(faults.echo ? "Echoing" : "Quiet") +
                                  (faults.garbage ? "WithGarbage" : "Clean");
                         });

using PollRate = Positions;

// PollRate is the same fixture under a second suite name, so this timed test is instantiated once
// on a wire without faults and not on all four.
TEST_P(PollRate, AClientPollingFastDoesNotMakeThePollsFaster) {
  ASSERT_EQ(answered(1)["estimated"], false) << ptzd_.log();
  const int before = wire_.queries(1);
  const auto start = std::chrono::steady_clock::now();
  int requests = 0;
  auto connection = client();
  while (std::chrono::steady_clock::now() - start < 2s) {
    const auto got = connection.Get("/api/cameras/1/position");
    ASSERT_TRUE(got);
    ++requests;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const int queries = wire_.queries(1) - before;
  // Three axes a poll; a poll may be under way at either end.
  const auto polls = elapsed / POLL + 2;
  EXPECT_LE(queries, 3 * polls) << requests << " requests";
  EXPECT_GE(queries, 3) << "it is still asked";
}

INSTANTIATE_TEST_SUITE_P(Clean, PollRate, ::testing::Values(DomeWire::Faults{}));

}  // namespace
}  // namespace ptzd_test
