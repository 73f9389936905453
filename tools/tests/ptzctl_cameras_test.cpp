// ptzctl with several cameras on one line, over a pseudo-terminal the test
// reads as the cameras would: each camera has its own copy of the module,
// so nothing one was told reaches another's frames; an address list drives
// each in turn and the exit stops each; the line has one owner.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ptzctl_run.hpp"

namespace {

using namespace ptzctl_run;

// The pan and tilt bits of command byte 2.
constexpr std::uint8_t PAN_TILT_BITS = 0x1E;
constexpr std::uint8_t PAN_RIGHT = 0x02;
constexpr std::uint8_t ZOOM_TELE = 0x20;

std::vector<Frame> frames_to(const std::vector<Frame>& frames, std::uint8_t address) {
  std::vector<Frame> chosen;
  for (const Frame& frame : frames) {
    if (frame[1] == address) {
      chosen.push_back(frame);
    }
  }
  return chosen;
}

TEST(PtzctlCameras, ASecondCameraInheritsNoneOfTheFirstsMovement) {
  Line line;
  Child run = start({"--port", line.path(), "right", "address", "2", "tele"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_NE(ended.err.find("ptzctl: stopped camera 1's pan right on exit\n"
                           "ptzctl: stopped camera 2's zoom tele on exit\n"),
            std::string::npos)
      << ended.err;
  const auto frames = line.frames();
  const auto to_two = frames_to(frames, 2);
  ASSERT_EQ(to_two.size(), 2U) << hex(frames);
  EXPECT_EQ(to_two[0][3], ZOOM_TELE) << hex(to_two);
  for (const Frame& frame : to_two) {
    EXPECT_EQ(frame[3] & PAN_TILT_BITS, 0) << hex(to_two);
  }
  ASSERT_GE(frames.size(), 4U);
  EXPECT_EQ(frames[frames.size() - 2], stop_frame(1)) << hex(frames);
  EXPECT_EQ(frames.back(), stop_frame(2)) << hex(frames);
}

TEST(PtzctlCameras, TheCameraInHandIsStoppedLast) {
  Line line;
  Child run = start({"--port", line.path(), "address", "2", "right", "address", "1", "left"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_NE(ended.err.find("ptzctl: stopped camera 2's pan right on exit\n"
                           "ptzctl: stopped camera 1's pan left on exit\n"),
            std::string::npos)
      << ended.err;
  const auto frames = line.frames();
  ASSERT_EQ(frames.size(), 4U) << hex(frames);
  EXPECT_EQ(frames[2], stop_frame(2)) << hex(frames);
  EXPECT_EQ(frames[3], stop_frame(1)) << hex(frames);
}

TEST(PtzctlCameras, AnAddressListDrivesEachCameraAndTheExitStopsEach) {
  Line line;
  Child run = start({"--port", line.path(), "--address", "1-3,7", "right", "address", "3", "tele"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
  const auto frames = line.frames();
  for (const std::uint8_t address : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{7}}) {
    const auto to_one = frames_to(frames, address);
    ASSERT_EQ(to_one.size(), 2U) << "camera " << int{address} << ": " << hex(frames);
    EXPECT_EQ(to_one[0][3], PAN_RIGHT) << hex(to_one);
    EXPECT_EQ(to_one[1], stop_frame(address)) << hex(to_one);
    EXPECT_NE(ended.err.find("ptzctl: stopped camera " + std::to_string(address) +
                             "'s pan right on exit\n"),
              std::string::npos)
        << ended.err;
  }
  // Camera 3 alone was told to zoom, on top of its own pan.
  const auto to_three = frames_to(frames, 3);
  ASSERT_EQ(to_three.size(), 3U) << hex(frames);
  EXPECT_EQ(to_three[1][3], PAN_RIGHT | ZOOM_TELE) << hex(to_three);
  EXPECT_NE(ended.err.find("ptzctl: stopped camera 3's pan right and zoom tele on exit\n"),
            std::string::npos)
      << ended.err;
  EXPECT_TRUE(frames_to(frames, 4).empty()) << hex(frames);
}

TEST(PtzctlCameras, ASecondPtzctlOnTheLineIsRefusedHavingSentNothing) {
  Line line;
  Child owner = start({"--port", line.path(), "right", "wait", "600000"});
  line.read_until(1);
  Child second = start({"--port", line.path(), "--address", "5", "left"});
  const Ended refused = finish(second);
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  // The holder's program name is the emulator's under a cross build.
  EXPECT_EQ(refused.err.rfind("ptzctl: " + line.path() + " is in use by process " +
                                  std::to_string(owner.pid()) + " (",
                              0),
            0U)
      << refused.err;
  ASSERT_EQ(::kill(owner.pid(), SIGINT), 0);
  const Ended ended = finish(owner);
  EXPECT_EQ(ended.status, 128 + SIGINT) << ended.err;
  const auto frames = line.frames();
  EXPECT_TRUE(frames_to(frames, 5).empty()) << hex(frames);
  ASSERT_EQ(frames.size(), 2U) << hex(frames);
  EXPECT_EQ(frames.back(), stop_frame(1)) << hex(frames);
}

TEST(PtzctlCameras, ASimulatedLineCarriesEveryCameraOfTheList) {
  Child run = start({"--simulate", "--address", "4,9", "left", "wait", "500"});
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
  EXPECT_NE(ended.out.find("left (camera 4)"), std::string::npos) << ended.out;
  EXPECT_NE(ended.out.find("left (camera 9)"), std::string::npos) << ended.out;
  EXPECT_NE(ended.err.find("ptzctl: stopped camera 4's pan left on exit\n"
                           "ptzctl: stopped camera 9's pan left on exit\n"),
            std::string::npos)
      << ended.err;
}

TEST(PtzctlCameras, ASimulatedCameraFollowsTheWallClockFromStandardInput) {
  // No wait command: the pause is the person's, between two lines.
  Child run = start({"--simulate"});
  write_text(run, "right\n");
  ::usleep(600000);
  write_text(run, "stop\n");
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.err;
  const std::string stop_line = "FF 01 00 00 00 00 01  stop";
  const auto at = ended.out.find(stop_line);
  ASSERT_NE(at, std::string::npos) << ended.out;
  const auto bar = ended.out.rfind('|', at);
  ASSERT_NE(bar, std::string::npos) << ended.out;
  // The camera's clock ran between the lines (a clock that only counts
  // waits shows 0.000); how far depends on how soon ptzctl read each line.
  EXPECT_GT(std::stod(ended.out.substr(bar + 1)), 0.1) << ended.out;
  EXPECT_EQ(ended.out.find("pan 0.0 tilt"), std::string::npos) << "the camera never turned";
}

}  // namespace
