// The host kit through the built module: every camera on a line has its
// own copy and state, and every call on a line is whole on the wire
// whatever the threads.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "tests/host_kit.hpp"
#include "tests/host_line_capture.hpp"

namespace {

using namespace host_test;

TEST(HostKit, SixtyFourCamerasLoadOnOneLineEachAtItsAddress) {
  host_test::PipeLine pipe;
  auto line = adopt(pipe.write_fd, module_image());
  ASSERT_TRUE(line);
  constexpr int CAMERAS = 64;
  // All loaded first: a camera sharing another's copy would send to the
  // address bound last.
  for (int address = 1; address <= CAMERAS; ++address) {
    static_cast<void>(camera(*line, address));
  }
  for (int address = 1; address <= CAMERAS; ++address) {
    auto sent = camera(*line, address).call(&EntryPoints::preset_move, address);
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(sent.value(), address);
  }
  EXPECT_EQ(line->cameras().size(), static_cast<std::size_t>(CAMERAS));
  EXPECT_EQ(&camera(*line, 7), line->find(7));

  const auto received = host_test::split(pipe.drain());
  EXPECT_TRUE(received.other.empty());
  ASSERT_EQ(received.frames.size(), static_cast<std::size_t>(CAMERAS));
  int address = 0;
  for (const auto& frame : received.frames) {
    ++address;
    EXPECT_EQ(frame[1], address);
    EXPECT_EQ(frame[5], address);  // the preset
  }
}

// What one camera was told stays with it: camera 2 after camera 1 was set
// up sends exactly what a camera 2 alone on its line sends.
TEST(HostKit, NoRecordedStateCrossesBetweenCameras) {
  struct Step {
    const char* name;
    std::function<void(Camera&)> run;
  };
  const auto move = [](int request) {
    return [request](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_move, request)); };
  };
  const auto control = [](int request) {
    return [request](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_control, request)); };
  };
  const std::vector<Step> setups{
      {"pan right", move(PTZ_MOVE_RIGHT)},
      {"tilt up left", move(PTZ_MOVE_UP | PTZ_MOVE_LEFT)},
      {"zoom tele", control(PTZ_ZOOM_TELE)},
      {"focus near, iris open", control(PTZ_FOCUS_NEAR | PTZ_IRIS_OPEN)},
      {"speed 100", [](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_speed, 100)); }},
      {"tour", [](Camera& c) { static_cast<void>(c.call(&EntryPoints::tour_move)); }},
  };
  const std::vector<Step> actions{
      {"zoom tele", control(PTZ_ZOOM_TELE)},
      {"pan right", move(PTZ_MOVE_RIGHT)},
      {"stop", move(PTZ_STOP)},
      {"movement stop", [](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_move_stop)); }},
      {"lens stop", [](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_control_stop)); }},
      {"focus far", control(PTZ_FOCUS_FAR)},
  };
  const auto image = module_image();
  for (const Step& action : actions) {
    host_test::PipeLine alone_pipe;
    auto alone = adopt(alone_pipe.write_fd, image);
    ASSERT_TRUE(alone);
    action.run(camera(*alone, 2));
    const auto expected = alone_pipe.drain();

    for (const Step& setup : setups) {
      host_test::PipeLine pipe;
      auto line = adopt(pipe.write_fd, image);
      ASSERT_TRUE(line);
      Camera& two = camera(*line, 2);  // loaded before camera 1 is set up
      setup.run(camera(*line, 1));
      static_cast<void>(pipe.drain());
      action.run(two);
      EXPECT_EQ(pipe.drain(), expected)
          << "camera 1: " << setup.name << ", camera 2: " << action.name;
    }
  }
}

// 16 threads, each driving its own camera, on one line: every frame whole.
TEST(HostThreads, CallsOfManyCamerasNeverInterleave) {
  constexpr int CAMERAS = 16;
  constexpr int ROUNDS = 200;
  constexpr int FRAMES_PER_ROUND = 4;  // a preset, a pan, a zoom, a stop of both
  host_test::PipeLine pipe;
  auto line = adopt(pipe.write_fd, module_image());
  ASSERT_TRUE(line);
  for (int address = 1; address <= CAMERAS; ++address) {
    static_cast<void>(camera(*line, address));
  }
  pipe.read_in_background();
  std::vector<std::thread> hosts;
  for (int address = 1; address <= CAMERAS; ++address) {
    hosts.emplace_back([&line, address] {
      Camera& own = *line->find(address);
      for (int round = 0; round < ROUNDS; ++round) {
        EXPECT_TRUE(own.call(&EntryPoints::preset_move, address));
        EXPECT_TRUE(own.call(&EntryPoints::set_move, PTZ_MOVE_LEFT));
        EXPECT_TRUE(own.call(&EntryPoints::set_control, PTZ_ZOOM_WIDE));
        EXPECT_TRUE(own.call(&EntryPoints::set_move, PTZ_STOP));
      }
    });
  }
  for (std::thread& host : hosts) {
    host.join();
  }
  line.reset();
  const auto received = host_test::split(pipe.finish());
  EXPECT_TRUE(received.other.empty()) << received.other.size() << " damaged, cut or noise";
  std::map<int, int> per_camera;
  for (const auto& frame : received.frames) {
    ++per_camera[frame[1]];
  }
  ASSERT_EQ(per_camera.size(), static_cast<std::size_t>(CAMERAS));
  for (const auto& [address, frames] : per_camera) {
    EXPECT_EQ(frames, ROUNDS * FRAMES_PER_ROUND) << "camera " << address;
  }
}

}  // namespace
