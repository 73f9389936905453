// ptzd driven by a real ONVIF client nobody here wrote: the npm package
// "onvif", through onvif_client.js, one step per run. The test reads the
// line as the cameras would.
#include <nlohmann/json.hpp>

#include "ptzd/tests/harness.hpp"

namespace ptzd_test {
namespace {

std::string modules() { return NODE_PREFIX "/node_modules"; }

class OnvifClient : public PtzdTest {
 protected:
  void SetUp() override {
    if (::access((modules() + "/onvif/package.json").c_str(), R_OK) != 0) {
      FAIL() << "the npm package onvif is not installed in " << NODE_PREFIX
             << " (ctest runs tools.ptzd_npm_install first)";
    }
  }

  nlohmann::json step(const std::vector<std::string>& what,
                      const std::string& password = PASSWORD) {
    std::vector<std::string> argv{"node", ONVIF_CLIENT, "127.0.0.1", std::to_string(ptzd_->port()),
                                  USER,   password};
    argv.insert(argv.end(), what.begin(), what.end());
    const auto ran = run_client(argv, {"ONVIF_MODULES=" + modules()});
    EXPECT_EQ(ran.status, 0) << ran.out;
    auto answer = nlohmann::json::parse(ran.out, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << ran.out;
    return answer;
  }
};

TEST_F(OnvifClient, MovesAndStopsCameraTwo) {
  start();
  const auto connected = step({"connect"});
  ASSERT_TRUE(connected["ok"]) << connected;
  EXPECT_EQ(connected["result"]["profiles"], nlohmann::json({"cam1", "cam2", "cam3"}));
  // The client reads the profiles through media2 once it is listed, and
  // drops back to the media service if media2's profiles fail it.
  EXPECT_TRUE(connected["result"]["media2"]) << connected;

  ASSERT_TRUE(step({"move", "cam2", "-0.5", "0", "0"})["ok"]);
  auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(has_pan(frames.back(), 2)) << pelco::description(frames.back());
  EXPECT_EQ(frames.back().motion.pan, -1);

  ASSERT_TRUE(step({"stop", "cam2"})["ok"]);
  frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(is_stop(frames.front(), 2)) << pelco::description(frames.front());
  EXPECT_EQ(line_.damaged(), 0);
}

// The camera moves in eight directions at one speed: a joystick pushed
// right with a hair of tilt pans alone, and a diagonal moves both axes.
TEST_F(OnvifClient, APushIsTheNearestOfEightDirections) {
  start();
  struct Case {
    const char* x;
    const char* y;
    int pan, tilt;
  };
  for (const Case c :
       {Case{"0.8", "0.01", 1, 0}, Case{"-0.02", "-0.7", 0, -1}, Case{"-0.6", "0.5", -1, 1}}) {
    ASSERT_TRUE(step({"move", "cam2", c.x, c.y, "0"})["ok"]);
    const auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
    ASSERT_FALSE(frames.empty()) << c.x << "," << c.y;
    const auto& moving = frames.back();
    EXPECT_EQ(moving.address, 2);
    EXPECT_EQ(moving.motion.pan, c.pan) << pelco::description(moving);
    EXPECT_EQ(moving.motion.tilt, c.tilt) << pelco::description(moving);
    ASSERT_TRUE(step({"stop", "cam2"})["ok"]);
    line_.read(3s, [](const auto& got) { return !got.empty() && is_stop(got.back(), 2); });
  }
  EXPECT_EQ(line_.damaged(), 0);
}

// The node lists the commands it takes; each switches the output the
// camera numbers so, and anything else is refused with nothing sent.
TEST_F(OnvifClient, AuxiliaryCommandsSwitchTheCamerasOutputs) {
  start();
  const auto listed = step({"aux-commands"});
  ASSERT_TRUE(listed["ok"]) << listed;
  for (const char* command : {"tt:Wiper|On", "tt:Wiper|Off", "Aux2|On", "Aux8|Off"}) {
    EXPECT_NE(std::find(listed["result"].begin(), listed["result"].end(), command),
              listed["result"].end())
        << command << " in " << listed;
  }
  struct Case {
    const char* data;
    int output;
    int command;
  };
  for (const Case c :
       {Case{"Aux3|On", 3, pelco::EXT_SET_AUX}, Case{"Aux3|Off", 3, pelco::EXT_CLEAR_AUX},
        Case{"tt:Wiper|On", 1, pelco::EXT_SET_AUX}}) {
    const auto sent = step({"aux", "cam2", c.data});
    ASSERT_TRUE(sent["ok"]) << c.data << ": " << sent;
    const auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
    ASSERT_EQ(frames.size(), 1U) << c.data;
    EXPECT_EQ(frames[0].address, 2);
    EXPECT_EQ(frames[0].ext_command, c.command) << c.data;
    EXPECT_EQ(frames[0].ext_data2, c.output) << c.data;
  }
  for (const char* unlisted : {"Aux9|On", "tt:Washer|On", "reboot"}) {
    const auto refused = step({"aux", "cam2", unlisted});
    EXPECT_FALSE(refused["ok"]) << unlisted;
  }
  EXPECT_TRUE(line_.read(300ms).empty());
  EXPECT_NE(ptzd_->wait_for("AuxiliaryDataNotSupported"), "");
}

TEST_F(OnvifClient, WrongPasswordIsRefusedAndNothingReachesTheLine) {
  start();
  const auto refused = step({"move", "cam2", "0.5", "0", "0"}, "not the password");
  EXPECT_FALSE(refused["ok"]);
  EXPECT_NE(refused["error"].get<std::string>().find("not authorized"), std::string::npos)
      << refused;
  EXPECT_TRUE(line_.read(500ms).empty());
  EXPECT_NE(ptzd_->wait_for("ter:NotAuthorized"), "");
  // The log names who was refused and why, never a password.
  EXPECT_NE(ptzd_->log().find("user operator"), std::string::npos) << ptzd_->log();
  EXPECT_EQ(ptzd_->log().find("not the password"), std::string::npos);
  EXPECT_EQ(ptzd_->log().find(PASSWORD), std::string::npos);
}

TEST_F(OnvifClient, MoveWithATimeoutStopsByItself) {
  start();
  ASSERT_TRUE(step({"move", "cam2", "0", "0.7", "0", "1000"})["ok"]);
  // The move was made before the client's answer: its dead-man stop is
  // due within the timeout and a second more from here, with no Stop.
  const auto answered = std::chrono::steady_clock::now();
  const auto frames =
      line_.read(2s, [](const auto& got) { return !got.empty() && is_stop(got.back(), 2); });
  const auto waited = std::chrono::steady_clock::now() - answered;
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames.front().motion.tilt, 1);
  EXPECT_TRUE(is_stop(frames.back(), 2));
  EXPECT_LT(waited, 2s);
  EXPECT_NE(ptzd_->wait_for("move timed out"), "");
}

TEST_F(OnvifClient, PresetsRoundTripWithNamesAndSurviveARestart) {
  start({"--state-dir", dir_.path()});
  const auto stored = step({"set-preset", "cam2", "Front door"});
  ASSERT_TRUE(stored["ok"]) << stored;
  // The client reads a token made of digits as a number.
  const std::string token =
      stored["result"].is_string() ? stored["result"].get<std::string>() : stored["result"].dump();
  const nlohmann::json listed = {{"Front door", std::stoi(token)}};
  auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_TRUE(frames[0].extended);
  EXPECT_EQ(frames[0].ext_command, pelco::EXT_SET_PRESET);
  EXPECT_EQ(std::to_string(frames[0].ext_data2), token);

  EXPECT_EQ(step({"presets", "cam2"})["result"], listed);
  EXPECT_EQ(step({"presets", "cam1"})["result"], nlohmann::json::object());

  // The name is ptzd's to keep: it is there after a restart.
  EXPECT_EQ(ptzd_->stop(), 0);
  EXPECT_EQ(stops_for_every_camera(line_, 1, 3).size(), 3U) << "the stops on the way out";
  start({"--state-dir", dir_.path()});
  EXPECT_EQ(step({"presets", "cam2"})["result"], listed);

  ASSERT_TRUE(step({"goto-preset", "cam2", token})["ok"]);
  frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].ext_command, pelco::EXT_GO_TO_PRESET);

  ASSERT_TRUE(step({"remove-preset", "cam2", token})["ok"]);
  frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].ext_command, pelco::EXT_CLEAR_PRESET);
  EXPECT_EQ(step({"presets", "cam2"})["result"], nlohmann::json::object());

  // A preset that is gone is refused, and nothing is sent.
  EXPECT_FALSE(step({"goto-preset", "cam2", token})["ok"]);
  EXPECT_TRUE(line_.read(300ms).empty());
}

TEST_F(OnvifClient, PullsThePresetReachedAfterAGotoPreset) {
  start();
  const auto stored = step({"set-preset", "cam2", "Gate"});
  ASSERT_TRUE(stored["ok"]) << stored;
  const std::string token =
      stored["result"].is_string() ? stored["result"].get<std::string>() : stored["result"].dump();
  ASSERT_EQ(line_.read(3s, [](const auto& got) { return !got.empty(); }).size(), 1U);

  const auto pulled = step({"events-after-goto", "cam2", token});
  ASSERT_TRUE(pulled["ok"]) << pulled << ptzd_->log();
  // The subscription has an address of its own, where the client pulled.
  EXPECT_NE(pulled["result"]["address"].get<std::string>().find("/onvif/events_service/"),
            std::string::npos);
  std::vector<std::string> preset_topics;
  for (const auto& message : pulled["result"]["topics"]) {
    const auto topic = message["topic"].get<std::string>();
    if (topic.find("PTZPresets/") != std::string::npos) {
      preset_topics.push_back(topic.substr(topic.rfind('/') + 1));
      EXPECT_EQ(message["data"]["PresetToken"], token) << message;
    }
  }
  EXPECT_EQ(preset_topics, (std::vector<std::string>{"Invoked", "Reached"})) << pulled;
  const auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].ext_command, pelco::EXT_GO_TO_PRESET);
}

TEST_F(OnvifClient, FocusMovesFarAndStopsThroughImaging) {
  start();
  const auto imaged = step({"imaging", "vs3"});
  ASSERT_TRUE(imaged["ok"]) << imaged << ptzd_->log();
  EXPECT_EQ(imaged["result"]["settings"]["focus"]["autoFocusMode"], "MANUAL") << imaged;
  EXPECT_EQ(imaged["result"]["status"]["focusStatus20"]["moveStatus"], "MOVING") << imaged;
  const auto frames = line_.read(3s, [](const auto& got) { return got.size() >= 2; });
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].address, 3);
  EXPECT_EQ(frames[0].motion.focus, 1) << pelco::description(frames[0]);
  EXPECT_TRUE(is_stop(frames[1], 3)) << pelco::description(frames[1]);
}

// A dome's own presets, given with --presets, are there for the client
// by number and reached on the camera.
TEST_F(OnvifClient, TheDomesOwnPresetsAreRecalled) {
  start({"--presets", "2=1-16"});
  const auto listed = step({"presets", "cam2"});
  ASSERT_TRUE(listed["ok"]) << listed;
  EXPECT_EQ(listed["result"].size(), 16U) << listed;
  EXPECT_EQ(listed["result"]["Preset 7"], 7) << listed;
  EXPECT_EQ(step({"presets", "cam1"})["result"], nlohmann::json::object());
  ASSERT_TRUE(step({"goto-preset", "cam2", "7"})["ok"]);
  const auto frames = line_.read(3s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].address, 2);
  EXPECT_EQ(frames[0].ext_command, pelco::EXT_GO_TO_PRESET);
  EXPECT_EQ(frames[0].ext_data2, 7);
  EXPECT_FALSE(step({"goto-preset", "cam2", "17"})["ok"]);
}

TEST_F(OnvifClient, StatusAnswersWithAnEstimatedPositionAndHomeWorks) {
  start();
  auto status = step({"status", "cam1"});
  ASSERT_TRUE(status["ok"]) << status;
  EXPECT_EQ(status["result"]["moveStatus"]["panTilt"], "IDLE");

  ASSERT_TRUE(step({"move", "cam1", "1", "0", "0"})["ok"]);
  status = step({"status", "cam1"});
  EXPECT_EQ(status["result"]["moveStatus"]["panTilt"], "MOVING");
  ASSERT_TRUE(step({"stop", "cam1"})["ok"]);

  ASSERT_TRUE(step({"home", "cam3"})["ok"]);
  const auto frames = line_.read(3s, [](const auto& got) {
    return !got.empty() && got.back().address == 3 &&
           got.back().ext_command == pelco::EXT_GO_TO_PRESET;
  });
  ASSERT_GE(frames.size(), 2U);
  EXPECT_EQ(frames[frames.size() - 2].ext_command, pelco::EXT_SET_PRESET);
}

// The stream's login comes from the credentials file into the URI the
// client gets, escaped, and shows neither in the log nor in the arguments.
TEST_F(OnvifClient, StreamUrisCarryTheLoginFromTheCredentialsFile) {
  dir_.write("logins", "1:viewer:p@ss:w/rd\n");
  start({"--stream", "1=rtsp://127.0.0.1:8554/main,1280x720,h264", "--stream",
         "2=rtsp://127.0.0.1:8554/second", "--stream-credentials", dir_.file("logins")});
  const auto first = step({"stream", "cam1"});
  ASSERT_TRUE(first["ok"]) << first;
  EXPECT_EQ(first["result"]["uri"], "rtsp://viewer:p%40ss%3Aw%2Frd@127.0.0.1:8554/main");
  const auto second = step({"stream", "cam2"});
  ASSERT_TRUE(second["ok"]) << second;
  EXPECT_EQ(second["result"]["uri"], "rtsp://127.0.0.1:8554/second") << "no login for camera 2";
  const auto stopped = ptzd_->log();
  EXPECT_EQ(stopped.find("p@ss"), std::string::npos) << stopped;
  EXPECT_EQ(stopped.find("p%40ss"), std::string::npos) << stopped;
}

}  // namespace
}  // namespace ptzd_test
