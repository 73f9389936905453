// The module on a line: ptzctl loads the built module and drives a camera
// address over a pseudo-terminal that ptzcam made; ptzcam --json says what
// crossed the line and where its simulated camera ended up.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child.hpp"

namespace {

using Value = nlohmann::json;

// Runs of spaces as one, so a check does not depend on column widths.
std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') {
      out += c;
    }
  }
  return out;
}

using Result = support::Ran;

Result run(const std::vector<std::string>& args) { return support::run(args); }

// ptzcam on a fresh pseudo-terminal, read line by line.
class CameraLine : public testing::Test {
 protected:
  void SetUp() override {
    camera_.emplace(std::vector<std::string>{PTZCAM_PATH, "--pty", "--json=full"});
    const auto first = next_line();
    ASSERT_TRUE(first) << "ptzcam said nothing";
    const Value listening = Value::parse(*first);
    ASSERT_EQ(listening.at("event").get<std::string>(), "listening");
    path_ = listening.at("path").get<std::string>();
  }

  void TearDown() override { camera_.reset(); }

  std::optional<std::string> next_line() { return camera_->line(); }

  // The next `count` frames the camera decoded; anything else it reports
  // (damaged or cut frames, noise) fails the test.
  std::vector<Value> frames(std::size_t count) {
    std::vector<Value> seen;
    while (seen.size() < count) {
      const auto line = next_line();
      if (!line) {
        ADD_FAILURE() << "only " << seen.size() << " of " << count << " frames arrived";
        break;
      }
      Value event = Value::parse(*line);
      if (event.at("event").get<std::string>() != "frame") {
        ADD_FAILURE() << "unexpected: " << *line;
        continue;
      }
      seen.push_back(std::move(event));
    }
    return seen;
  }

  // Stops ptzcam as a person would and returns its summary.
  Value stop_camera() {
    camera_->signal(SIGTERM);
    std::optional<Value> summary;
    while (const auto line = next_line()) {
      Value event = Value::parse(*line);
      if (event.at("event").get<std::string>() == "summary") {
        summary = std::move(event);
      } else {
        ADD_FAILURE() << "unexpected after the frames: " << *line;
      }
    }
    EXPECT_EQ(camera_->finish(), 0) << "ptzcam's exit on SIGTERM";
    EXPECT_TRUE(summary) << "no summary";
    return summary ? *summary : Value{};
  }

  Result host(const std::vector<std::string>& words) {
    std::vector<std::string> args{PTZCTL_PATH, "--module", MODULE_PATH, "--port", path_};
    args.insert(args.end(), words.begin(), words.end());
    return run(args);
  }

  std::optional<support::Child> camera_;
  std::string path_;
};

const Value& command(const Value& frame) { return frame.at("command"); }
const Value& camera(const Value& frame) { return frame.at("camera"); }

TEST_F(CameraLine, APresetStoredMovedAwayFromAndRecalledLandsWhereItWasStored) {
  const Result result = host({"--address", "3", "--speed", "60", "right", "up", "wait", "300",
                              "preset-set", "7", "left", "wait", "300", "stop", "preset-go", "7"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(squeezed(result.out).find("preset-go 7 -> 7 sent: go to preset 7"), std::string::npos)
      << result.out;

  const auto seen = frames(6);
  ASSERT_EQ(seen.size(), 6U);
  for (const auto& frame : seen) {
    EXPECT_EQ(frame.at("address").get<int>(), 3);
  }
  // Speed 60 on the host's scale is 0x24 on the wire.
  EXPECT_EQ(command(seen[0]).at("pan").get<std::string>(), "right");
  EXPECT_EQ(command(seen[0]).at("pan_speed").get<int>(), 0x24);
  EXPECT_EQ(command(seen[1]).at("tilt").get<std::string>(), "up");
  EXPECT_EQ(command(seen[2]).at("text").get<std::string>(), "set preset 7");
  EXPECT_EQ(command(seen[3]).at("pan").get<std::string>(), "left");
  EXPECT_EQ(command(seen[4]).at("text").get<std::string>(), "stop");
  EXPECT_EQ(command(seen[5]).at("text").get<std::string>(), "go to preset 7");

  const Value& stored = camera(seen[2]).at("presets").at("7");
  EXPECT_GT(stored.at("tilt").get<double>(), 0.0) << "the camera tilted up before storing";
  EXPECT_NE(camera(seen[4]).at("pan").get<double>(), stored.at("pan").get<double>())
      << "moved away";
  for (const char* axis : {"pan", "tilt", "zoom", "focus", "iris"}) {
    EXPECT_EQ(camera(seen[5]).at(axis).get<double>(), stored.at(axis).get<double>()) << axis;
  }

  const Value summary = stop_camera();
  EXPECT_EQ(summary.at("frames").at("3").get<int>(), 6);
  EXPECT_EQ(summary.at("damaged_frames").get<int>(), 0);
  EXPECT_EQ(summary.at("cut_frames").get<int>(), 0);
  EXPECT_EQ(summary.at("noise_bytes").get<int>(), 0);
}

TEST_F(CameraLine, AZoomDuringAPanCarriesBothAndItsStopLeavesThePanGoing) {
  const Result result = host({"right", "tele", "zoom-stop", "stop"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(squeezed(result.out).find("zoom-stop -> 0 sent: zoom stop, then pan right again"),
            std::string::npos)
      << result.out;
  const auto seen = frames(5);
  ASSERT_EQ(seen.size(), 5U);
  EXPECT_EQ(command(seen[1]).at("text").get<std::string>(), "pan right 0x06, zoom tele");
  EXPECT_EQ(camera(seen[1]).at("moving").at("pan").get<std::string>(), "right");
  EXPECT_EQ(camera(seen[1]).at("moving").at("zoom").get<std::string>(), "tele");
  // The zoom stop is a stop frame with the speed bytes: it halts the pan
  // too, so the pan goes out again on its own, without the zoom.
  EXPECT_EQ(command(seen[2]).at("text").get<std::string>(), "stop (speeds 0x06 0x06)");
  EXPECT_EQ(command(seen[3]).at("text").get<std::string>(), "pan right 0x06");
  EXPECT_EQ(camera(seen[3]).at("moving").at("pan").get<std::string>(), "right");
  EXPECT_EQ(camera(seen[3]).at("moving").at("zoom").get<std::string>(), "none");
  EXPECT_EQ(command(seen[4]).at("text").get<std::string>(), "stop");
  stop_camera();
}

TEST_F(CameraLine, TheTourRunsPattern21AndItsStopBreaksOutOfIt) {
  const Result result =
      host({"--address", "100", "tour", "stop", "tour-stop", "aux", "1", "on", "scan"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const auto seen = frames(7);
  ASSERT_EQ(seen.size(), 7U);
  std::vector<std::string> bytes;
  for (const auto& frame : seen) {
    bytes.push_back(frame.at("bytes").get<std::string>());
  }
  EXPECT_EQ(bytes, (std::vector<std::string>{
                       "FF 64 00 23 00 15 9C",  // run pattern 21
                       "FF 64 00 00 00 00 64",  // stop ...
                       "FF 64 00 23 00 15 9C",  // ... and the tour taken up again
                       "FF 64 00 02 00 00 66",  // tour stop: a movement ends the pattern
                       "FF 64 00 00 00 00 64",  // then a stop
                       "FF 64 00 09 00 02 6F",  // host aux 1 is the camera's aux 2
                       "FF 64 90 00 00 00 F4",  // auto scan
                   }));
  EXPECT_EQ(camera(seen[0]).at("pattern").get<int>(), 21);
  EXPECT_EQ(camera(seen[2]).at("pattern").get<int>(), 21);
  EXPECT_TRUE(camera(seen[4]).at("pattern").is_null());
  EXPECT_EQ(camera(seen[5]).at("aux").dump(), "[2]");
  EXPECT_TRUE(camera(seen[6]).at("auto_scan").get<bool>());
  stop_camera();
}

TEST_F(CameraLine, AStopWithNothingToStopIsANoteWithNothingSent) {
  // Nothing moves yet: a careful technician's stops are no failure.
  const Result result = host({"move-stop", "zoom-stop"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(squeezed(result.out).find("move-stop note: no movement running, nothing sent"),
            std::string::npos)
      << result.out;
  EXPECT_NE(squeezed(result.out).find("zoom-stop note: no zoom running, nothing sent"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("FAILED"), std::string::npos) << result.out;
  const Value summary = stop_camera();
  EXPECT_EQ(summary.at("frames").dump(), "{}");
}

TEST(Host, AMisspeltCommandIsOneLineAndTouchesNothing) {
  const Result result = run({PTZCTL_PATH, "--module", MODULE_PATH, "right", "rigth"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "ptzctl: unknown command 'rigth' (try 'ptzctl --help')\n");
}

TEST(Host, NamesEachEntryPointTheModuleLacks) {
  const Result result = run({PTZCTL_PATH, "--module", INCOMPLETE_MODULE_PATH, "info"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("lacks the entry points ptz_preset_move,"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("delay_usec"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("ptz_set_speed"), std::string::npos) << result.err;
}

TEST(Host, ReportsTheModuleAndAPortItCannotOpen) {
  const Result info = run({PTZCTL_PATH, "--module", MODULE_PATH, "info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("termios speed 11 (2400 baud), character size 48 (8 data bits)"),
            std::string::npos)
      << info.out;

  const Result missing =
      run({PTZCTL_PATH, "--module", MODULE_PATH, "--port", "/nonexistent/tty", "stop"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open /nonexistent/tty: No such file or directory"),
            std::string::npos)
      << missing.err;
}

TEST(Host, SimulateShowsTheResultBesideWhatTheCameraUnderstood) {
  const Result result =
      run({PTZCTL_PATH, "--module", MODULE_PATH, "--simulate", "right", "wait", "100", "tele"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The camera's clock starts with the run: the first frame's time is how
  // soon ptzctl got to it, a few milliseconds on a busy machine.
  EXPECT_TRUE(std::regex_search(
      squeezed(result.out), std::regex("right -> 0 sent: move right\n camera \\| [0-9]+\\.[0-9]{3} "
                                       "cam 1 FF 01 00 02 06 06 0F pan right 0x06")))
      << result.out;
  EXPECT_NE(result.out.find("pan right 0x06, zoom tele"), std::string::npos) << result.out;
  // The third frame is ptzctl's stop on its way out: the camera ends still.
  EXPECT_NE(
      result.out.find(
          "summary: 3 frames (cam 1: 3), 0 damaged (bad checksum), 0 cut short, 0 bytes of noise"),
      std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("iris 50.0%, still"), std::string::npos) << result.out;
}

TEST(Monitor, ACapturedStreamIsFramedAndSummed) {
  // A good frame, noise, a frame with a bad checksum and a frame cut short
  // by the end of the input.
  const std::string capture =
      ::testing::TempDir() + "ptzcam_capture_" + std::to_string(::getpid()) + ".bin";
  const std::vector<unsigned char> stream{0xFF, 0x02, 0x00, 0x04, 0x24, 0x24, 0x4E, 0x13, 0xFF,
                                          0x02, 0x00, 0x04, 0x24, 0x24, 0x4F, 0xFF, 0x02, 0x00};
  {
    const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    ::close(fd);
  }
  const Result result = run({PTZCAM_PATH, "--input", capture, "--json"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::vector<std::string> events;
  Value summary;
  for (std::string line; std::getline(lines, line);) {
    Value event = Value::parse(line);
    events.push_back(event.at("event").get<std::string>());
    summary = event;
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{"frame", "noise", "damaged_frame", "cut_frame", "summary"}));
  EXPECT_EQ(summary.at("frames").at("2").get<int>(), 1);
  EXPECT_EQ(summary.at("damaged_frames").get<int>(), 1);
  EXPECT_EQ(summary.at("cut_frames").get<int>(), 1);
  EXPECT_EQ(summary.at("noise_bytes").get<int>(), 1);
  ::unlink(capture.c_str());
}

}  // namespace
