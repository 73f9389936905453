// The JSON API and the page over HTTP with digest credentials, as a script
// or the keypad uses them.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "ptzd/tests/harness.hpp"

namespace ptzd_test {
namespace {

using nlohmann::json;

class JsonApi : public PtzdTest {
 protected:
  void SetUp() override { start(); }
  httplib::Client client() {
    httplib::Client made("127.0.0.1", ptzd_->port());
    made.set_digest_auth(USER, PASSWORD);
    return made;
  }
  httplib::Result post(const std::string& path, const json& body) {
    return client().Post(path.c_str(), body.dump(), "application/json");
  }
  std::vector<pelco::Decoded> frames(std::size_t count) {
    return line_.read(3s, [count](const auto& got) { return got.size() >= count; });
  }
};

TEST_F(JsonApi, ThePageIsServedAndTheApiNeedsCredentials) {
  httplib::Client anonymous("127.0.0.1", ptzd_->port());
  const auto page = anonymous.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<!doctype html>"), std::string::npos);
  EXPECT_NE(page->body.find("pointerdown"), std::string::npos);

  const auto challenged = anonymous.Get("/api/cameras");
  EXPECT_EQ(challenged->status, 401);
  EXPECT_EQ(challenged->get_header_value("WWW-Authenticate").rfind("Digest realm=\"ptzd\"", 0), 0U);
  // curl answers a challenge once; cpp-httplib's client tries a wrong
  // password five times, which ptzd answers ever more slowly.
  const std::string base = "http://127.0.0.1:" + std::to_string(ptzd_->port());
  const std::string wrong = std::string(USER) + ":wrong";
  EXPECT_EQ(run_client({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--digest", "-u",
                        wrong, base + "/api/cameras"})
                .out,
            "401");
  EXPECT_EQ(run_client({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--digest", "-u",
                        wrong, "-H", "Content-Type: application/json", "-d",
                        R"({"direction":"left"})", base + "/api/cameras/2/move"})
                .out,
            "401");
  EXPECT_EQ(run_client({"curl", "-s", "--digest", "-u", std::string(USER) + ":" + PASSWORD,
                        base + "/api/cameras/2/presets"})
                .out,
            R"({"presets":[]})");
  EXPECT_TRUE(line_.read(300ms).empty());

  const auto cameras = client().Get("/api/cameras");
  ASSERT_EQ(cameras->status, 200);
  const auto listed = json::parse(cameras->body);
  ASSERT_EQ(listed["cameras"].size(), 3U);
  EXPECT_EQ(listed["cameras"][1]["address"], 2);
  EXPECT_EQ(listed["cameras"][1]["position"]["estimated"], true);
}

TEST_F(JsonApi, BadRequestsAreRefusedWithAnErrorAndSendNothing) {
  struct Case {
    const char* path;
    std::string body;
    int status;
  };
  const std::vector<Case> cases{
      {"/api/cameras/2/move", R"({"direction":"sideways"})", 400},
      {"/api/cameras/2/move", R"({"direction":"left","speed":101})", 400},
      {"/api/cameras/2/move", R"({"direction":"left","speed":"fast"})", 400},
      {"/api/cameras/2/move", R"({"direction":"left","timeout_ms":0})", 400},
      {"/api/cameras/2/move", R"({"direction":"left","timeout_ms":7200000})", 400},
      {"/api/cameras/2/move", R"({"speed":10})", 400},
      {"/api/cameras/2/move", R"({"direction":)", 400},
      {"/api/cameras/2/move", R"([1,2,3])", 400},
      {"/api/cameras/9/move", R"({"direction":"left"})", 404},
      {"/api/cameras/0/stop", "{}", 404},
      {"/api/cameras/2/zoom", R"({"direction":"near"})", 400},
      {"/api/cameras/2/presets", R"({"name":""})", 400},
      {"/api/cameras/2/presets", R"({"name":")" + std::string(65, 'n') + R"("})", 400},
      {"/api/cameras/2/presets/7/go", "{}", 404},
      {"/api/cameras/2/aux", R"({"number":0,"on":true})", 400},
      {"/api/cameras/2/aux", R"({"number":1})", 400},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.path) + " " + test.body);
    const auto answer = client().Post(test.path, test.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, test.status);
    const auto body = json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << answer->body;
    EXPECT_TRUE(body.contains("error")) << answer->body;
  }
  EXPECT_TRUE(line_.read(300ms).empty());
}

TEST_F(JsonApi, MovesLensAndPresetsReachTheLine) {
  ASSERT_EQ(post("/api/cameras/2/move", {{"direction", "up-left"}, {"speed", 40}})->status, 200);
  auto got = frames(1);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].address, 2);
  EXPECT_EQ(got[0].motion.pan, -1);
  EXPECT_EQ(got[0].motion.tilt, 1);
  EXPECT_EQ(got[0].motion.pan_speed, 0x18);

  // The zoom joins the movement, and a lens stop keeps the movement.
  ASSERT_EQ(post("/api/cameras/2/zoom", {{"direction", "tele"}})->status, 200);
  got = frames(1);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].motion.zoom, 1);
  EXPECT_EQ(got[0].motion.pan, -1);
  // Pelco D stops the zoom only with everything: the stop, then the
  // movement again.
  ASSERT_EQ(post("/api/cameras/2/zoom", {{"direction", "stop"}})->status, 200);
  got = line_.read(3s,
                   [](const auto& so_far) { return !so_far.empty() && has_pan(so_far.back(), 2); });
  ASSERT_GE(got.size(), 2U);
  EXPECT_TRUE(is_stop(got.front(), 2));
  EXPECT_EQ(got.back().motion.zoom, 0);
  EXPECT_EQ(got.back().motion.pan, -1);
  EXPECT_EQ(got.back().motion.tilt, 1);
  ASSERT_EQ(post("/api/cameras/2/stop", json::object())->status, 200);
  got = frames(1);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_TRUE(is_stop(got[0], 2));

  // A movement's stop keeps the zoom going.
  ASSERT_EQ(post("/api/cameras/2/move", {{"direction", "left"}})->status, 200);
  ASSERT_EQ(post("/api/cameras/2/zoom", {{"direction", "tele"}})->status, 200);
  ASSERT_EQ(frames(2).size(), 2U);
  ASSERT_EQ(post("/api/cameras/2/move", {{"direction", "stop"}})->status, 200);
  got = line_.read(
      3s, [](const auto& so_far) { return !so_far.empty() && so_far.back().motion.zoom != 0; });
  ASSERT_GE(got.size(), 2U);
  EXPECT_TRUE(is_stop(got.front(), 2));
  EXPECT_EQ(got.back().motion.zoom, 1);
  EXPECT_EQ(got.back().motion.pan, 0);
  // The zoom's stop is the stop frame, then the module's zoom cleared.
  ASSERT_EQ(post("/api/cameras/2/zoom", {{"direction", "stop"}})->status, 200);
  ASSERT_EQ(frames(2).size(), 2U);

  const auto stored = post("/api/cameras/3/presets", {{"name", "gate"}});
  ASSERT_EQ(stored->status, 200);
  const std::string token = json::parse(stored->body)["token"];
  EXPECT_EQ(post("/api/cameras/3/presets", {{"name", "gate"}})->status, 409);
  const auto listed = json::parse(client().Get("/api/cameras/3/presets")->body);
  EXPECT_EQ(listed["presets"], json::array({{{"token", token}, {"name", "gate"}}}));
  EXPECT_EQ(post("/api/cameras/3/presets/" + token + "/go", json::object())->status, 200);
  EXPECT_EQ(client().Delete(("/api/cameras/3/presets/" + token).c_str())->status, 200);
  EXPECT_EQ(post("/api/cameras/3/aux", {{"number", 2}, {"on", true}})->status, 200);
  got = frames(4);
  ASSERT_EQ(got.size(), 4U);
  EXPECT_EQ(got[0].ext_command, pelco::EXT_SET_PRESET);
  EXPECT_EQ(got[1].ext_command, pelco::EXT_GO_TO_PRESET);
  EXPECT_EQ(got[2].ext_command, pelco::EXT_CLEAR_PRESET);
  EXPECT_EQ(got[3].ext_command, pelco::EXT_SET_AUX);
  EXPECT_EQ(got[3].ext_data2, 2);
}

TEST_F(JsonApi, ExitStopsEveryCamera) {
  ASSERT_EQ(post("/api/cameras/1/move", {{"direction", "right"}})->status, 200);
  ASSERT_EQ(post("/api/cameras/3/move", {{"direction", "down"}})->status, 200);
  ASSERT_EQ(frames(2).size(), 2U);
  EXPECT_EQ(ptzd_->stop(SIGINT), 0);
  // Every camera it serves, moved or not: another program may have moved
  // one.
  EXPECT_EQ(stops_for_every_camera(line_, 1, 3).size(), 3U);
}

// The page at a phone's size (every target measured, a delete asked twice)
// and a desktop's (the keys), in headless Chromium; its screenshots are
// left in the test's directory.
TEST_F(JsonApi, TheKeypadInHeadlessChromiumMovesAndStops) {
  if (::access((std::string(NODE_PREFIX) + "/node_modules/puppeteer-core/package.json").c_str(),
               R_OK) != 0 ||
      ::access("/usr/bin/chromium", X_OK) != 0) {
    FAIL() << "needs puppeteer-core in " << NODE_PREFIX
           << " and /usr/bin/chromium (scripts/install-deps.sh installs it)";
  }
  ASSERT_EQ(post("/api/cameras/1/presets", {{"name", "gate"}})->status, 200);
  ASSERT_EQ(frames(1).size(), 1U);
  const auto ran =
      run_client({"node", KEYPAD_DRIVER, "http://127.0.0.1:" + std::to_string(ptzd_->port()) + "/",
                  USER, PASSWORD, dir_.file("chromium-profile")},
                 {"NODE_PATH=" + std::string(NODE_PREFIX) + "/node_modules"});
  ASSERT_EQ(ran.status, 0) << ran.out;
  const auto got = line_.read(5s, [](const auto& so_far) {
    return !so_far.empty() && so_far.back().motion.zoom == 0 && so_far.size() >= 8;
  });
  ASSERT_GE(got.size(), 5U) << ran.out << ptzd_->log();
  // Press and release "left", then press "up" and lose the page's focus.
  EXPECT_EQ(got[0].address, 1);
  EXPECT_EQ(got[0].motion.pan, -1);
  EXPECT_TRUE(is_stop(got[1], 1));
  EXPECT_EQ(got[2].motion.tilt, 1);
  EXPECT_TRUE(is_stop(got[3], 1));
  // The preset deleted on the second press only, then the keys.
  EXPECT_EQ(got[4].ext_command, pelco::EXT_CLEAR_PRESET);
  const auto after = [&](std::size_t from, auto holds) {
    for (std::size_t at = from; at < got.size(); ++at) {
      if (holds(got[at])) {
        return at;
      }
    }
    return got.size();
  };
  const auto right = after(5, [](const auto& f) { return f.motion.pan == 1; });
  ASSERT_LT(right, got.size()) << "the right arrow key moved nothing";
  const auto stopped = after(right, [](const auto& f) { return is_stop(f, 1); });
  ASSERT_LT(stopped, got.size()) << "letting go of the key stopped nothing";
  EXPECT_LT(after(stopped, [](const auto& f) { return f.motion.zoom == 1; }), got.size())
      << "+ zoomed nothing";
}

}  // namespace
}  // namespace ptzd_test
