// Host threads calling at once: the module serialises them, so every frame
// reaches the camera whole and none is lost.
#include <atomic>
#include <thread>
#include <vector>

#include "support/module_test.hpp"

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
  std::atomic<bool> done{false};
  Bytes received;
  std::thread camera([&] {
    // The camera end reads all the while, so writers never fill the pipe.
    while (!done.load()) {
      const Bytes bytes = port.take_bytes();
      received.insert(received.end(), bytes.begin(), bytes.end());
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> hosts;
  for (int thread = 0; thread < THREADS; ++thread) {
    hosts.emplace_back(run_rounds, std::cref(module.api()), thread);
  }
  for (std::thread& host : hosts) {
    host.join();
  }
  done = true;
  camera.join();
  const Bytes rest = port.take_bytes();
  received.insert(received.end(), rest.begin(), rest.end());

  ASSERT_EQ(received.size(), static_cast<std::size_t>(THREADS * ROUNDS * FRAMES_PER_ROUND * 7));
  std::size_t bad_frames = 0;
  for (std::size_t at = 0; at < received.size(); at += 7) {
    const Command command{received[at + 2], received[at + 3], received[at + 4], received[at + 5]};
    const Bytes frame(received.begin() + static_cast<std::ptrdiff_t>(at),
                      received.begin() + static_cast<std::ptrdiff_t>(at + 7));
    if (frame != frame_bytes(1, command)) {
      ++bad_frames;
    }
  }
  EXPECT_EQ(bad_frames, 0U);
}

}  // namespace
}  // namespace vazedada::testing
