// Host threads calling at once: the module serialises them, so every frame
// reaches the camera whole and none is lost.
#include <cstdint>
#include <thread>
#include <vector>

#include "support/module_test.hpp"
#include "support/receiving_camera.hpp"

namespace vazedada::testing {
namespace {

using ConcurrencyTest = ModuleTest;

constexpr int THREADS = 6;
constexpr int ROUNDS = 300;
// Frames one round sends: a preset, a movement, two lens frames, an aux.
constexpr int FRAMES_PER_ROUND = 5;

void run_rounds(const ModuleApi& api, int thread) {
  for (int round = 0; round < ROUNDS; ++round) {
    EXPECT_EQ(api.preset_move(thread), thread);
    EXPECT_EQ(api.set_move(thread % 2 == 0 ? PTZ_MOVE_LEFT : PTZ_MOVE_DOWN), 0);
    EXPECT_EQ(api.set_control(PTZ_FOCUS_NEAR | PTZ_IRIS_CLOSE), 0);
    EXPECT_EQ(api.aux(thread, round % 2), 0);
  }
}

TEST_F(ConcurrencyTest, FramesNeverInterleave) {
  bind();
  ReceivingCamera camera(port);
  std::vector<std::thread> hosts;
  for (int thread = 0; thread < THREADS; ++thread) {
    hosts.emplace_back(run_rounds, std::cref(module.api()), thread);
  }
  for (std::thread& host : hosts) {
    host.join();
  }
  const ReceivedFrames& received = camera.stop();

  EXPECT_EQ(received.frames, static_cast<std::uint64_t>(THREADS * ROUNDS * FRAMES_PER_ROUND));
  EXPECT_EQ(received.left_over(), 0U);
  EXPECT_EQ(received.bad_frames, 0U);
}

}  // namespace
}  // namespace vazedada::testing
