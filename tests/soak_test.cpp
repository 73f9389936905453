// Several host threads calling mixed commands for a few seconds: every frame
// reaches the camera whole, and exactly as many frames arrive as the calls'
// results say were sent.
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/module_test.hpp"
#include "support/receiving_camera.hpp"

namespace vazedada::testing {
namespace {

constexpr int HOSTS = 4;
constexpr auto SOAK_TIME = std::chrono::seconds(3);

// Frames a call sent, by its result; `unexpected` counts results no call of
// this mix should give.
struct Tally {
  std::uint64_t frames = 0;
  std::uint64_t calls = 0;
  std::uint64_t unexpected = 0;

  void sent(int result, int expected, std::uint64_t count) {
    ++calls;
    if (result == expected) {
      frames += count;
    } else {
      ++unexpected;
    }
  }
  // A stop that has nothing to stop sends nothing and answers -1.
  void stop(int result) {
    ++calls;
    if (result == 0) {
      ++frames;
    } else if (result != -1) {
      ++unexpected;
    }
  }
};

constexpr int DIRECTIONS[] = {PTZ_MOVE_LEFT,
                              PTZ_MOVE_RIGHT,
                              PTZ_MOVE_UP,
                              PTZ_MOVE_DOWN,
                              PTZ_MOVE_LEFT | PTZ_MOVE_UP,
                              PTZ_MOVE_RIGHT | PTZ_MOVE_UP,
                              PTZ_MOVE_LEFT | PTZ_MOVE_DOWN,
                              PTZ_MOVE_RIGHT | PTZ_MOVE_DOWN};

// One host thread: no tour, so that every stop-all is exactly one frame.
Tally run_host(const ModuleApi& api, int port_fd, int host,
               std::chrono::steady_clock::time_point deadline) {
  Tally tally;
  for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
    const int direction = DIRECTIONS[(round + host) % 8];
    tally.sent(api.set_move(direction), direction == (PTZ_MOVE_RIGHT | PTZ_MOVE_UP) ? 1 : 0, 1);
    tally.sent(api.set_control(round % 2 == 0 ? PTZ_ZOOM_TELE : PTZ_ZOOM_WIDE), 0, 1);
    tally.sent(api.preset_move(host), host, 1);
    tally.sent(api.set_control(PTZ_FOCUS_NEAR | PTZ_IRIS_CLOSE), 0, 2);
    tally.stop(api.set_move_stop());
    tally.sent(api.aux(host, round % 2), 0, 1);
    tally.stop(api.set_control_stop());
    tally.sent(api.set_speed(round % 101), 0, 0);
    tally.sent(api.menu(2 + round % 2), 0, 1);
    tally.sent(api.set_move(round % 3 == 0 ? 0 : PTZ_STOP), 0, 1);
    tally.sent(api.autoscan(), 0, 1);
    tally.sent(api.set_address(port_fd, 1), 0, 0);
  }
  return tally;
}

using Soak = ModuleTest;

TEST_F(Soak, MixedCallsFromSeveralThreads) {
  bind();
  ReceivingCamera receiving(port);
  const auto deadline = std::chrono::steady_clock::now() + SOAK_TIME;
  std::vector<Tally> tallies(HOSTS);
  std::vector<std::thread> hosts;
  for (int host = 0; host < HOSTS; ++host) {
    hosts.emplace_back([&, host] {
      tallies[static_cast<std::size_t>(host)] = run_host(module.api(), port.fd(), host, deadline);
    });
  }
  for (std::thread& host : hosts) {
    host.join();
  }
  const ReceivedFrames& camera = receiving.stop();

  Tally total;
  for (const Tally& tally : tallies) {
    total.frames += tally.frames;
    total.calls += tally.calls;
    total.unexpected += tally.unexpected;
  }
  EXPECT_GT(total.calls, 0U);
  EXPECT_EQ(total.unexpected, 0U);
  EXPECT_EQ(camera.frames, total.frames);
  EXPECT_EQ(camera.left_over(), 0U);
  EXPECT_EQ(camera.bad_frames, 0U);
  EXPECT_EQ(camera.two_ways, 0U);
  RecordProperty("calls", static_cast<int>(total.calls));
}

}  // namespace
}  // namespace vazedada::testing
