// Host threads calling at once: the module serialises them, so every frame
// reaches the camera whole, none is lost, no update of what the module
// records is lost, and a call waits for the one in progress.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/module_test.hpp"
#include "support/receiving_camera.hpp"
#include "support/reference_model.hpp"
#include "support/state_probe.hpp"

namespace vazedada::testing {
namespace {

using namespace std::chrono_literals;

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

// Every command function called while another thread is inside a call,
// with the overlap made certain: each byte written to the port pauses, so
// the first call (three lens frames) holds the lock for many milliseconds,
// and the function under test is called once the first call has begun to
// write. It must wait for the first call to end (none of the first call's
// bytes still to come when it returns), the two calls' frames must follow
// each other whole, and the results and records must be those of the two
// calls made one after the other.
struct LockCase {
  std::string name;
  std::function<int(const ModuleApi&, int port)> call;
  std::function<int(ReferenceModel&, int port)> modelled;
};

std::ostream& operator<<(std::ostream& out, const LockCase& c) { return out << c.name; }

template <typename Call>
LockCase lock_case(std::string name, Call call) {
  return LockCase{std::move(name), [call](const ModuleApi& m, int port) { return call(m, port); },
                  [call](ReferenceModel& m, int port) { return call(m, port); }};
}

// The first call: zoom, focus and iris, 21 bytes.
constexpr int FIRST_REQUEST = PTZ_ZOOM_TELE | PTZ_FOCUS_NEAR | PTZ_IRIS_CLOSE;
constexpr std::size_t FIRST_BYTES = 3 * FRAME_SIZE;
constexpr auto BYTE_PAUSE = 500us;

const LockCase LOCK_CASES[] = {
    lock_case("set_address", [](auto& m, int port) { return m.set_address(port, 2); }),
    lock_case("set_speed", [](auto& m, int) { return m.set_speed(95); }),
    lock_case("preset_move", [](auto& m, int) { return m.preset_move(5); }),
    lock_case("preset_clear", [](auto& m, int) { return m.preset_clear(6); }),
    lock_case("preset_input", [](auto& m, int) { return m.preset_input(7); }),
    lock_case("aux", [](auto& m, int) { return m.aux(3, 1); }),
    lock_case("tour_move", [](auto& m, int) { return m.tour_move(); }),
    lock_case("autoscan", [](auto& m, int) { return m.autoscan(); }),
    lock_case("menu", [](auto& m, int) { return m.menu(1); }),
    lock_case("set_move", [](auto& m, int) { return m.set_move(PTZ_MOVE_RIGHT | PTZ_MOVE_UP); }),
    lock_case("set_move_stop", [](auto& m, int) { return m.set_move_stop(); }),
    lock_case("set_control",
              [](auto& m, int) { return m.set_control(PTZ_ZOOM_WIDE | PTZ_IRIS_OPEN); }),
    lock_case("set_control_stop", [](auto& m, int) { return m.set_control_stop(); }),
};

class ConcurrencyEveryCommand : public ModuleTest,
                                public ::testing::WithParamInterface<LockCase> {};

TEST_P(ConcurrencyEveryCommand, WaitsForTheCallInProgress) {
  const LockCase& c = GetParam();
  // Both start bound, at speed 0x24, moving left: something for every
  // function to act on.
  bind();
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  ReferenceModel model(MODEL_PORT);
  ASSERT_EQ(model.set_address(MODEL_PORT, 1), 0);
  ASSERT_EQ(model.set_speed(HOST_SPEED_0x24), 0);
  ASSERT_EQ(model.set_move(PTZ_MOVE_LEFT), 0);
  model.out = Expected{};
  const int first_expected = model.set_control(FIRST_REQUEST);
  const int second_expected = c.modelled(model, MODEL_PORT);

  watch_writes(port.fd());
  slow_writes(BYTE_PAUSE);
  int first_result = 0;
  std::thread first([&] { first_result = module->set_control(FIRST_REQUEST); });
  while (watched_writes_started() == 0) {
    std::this_thread::sleep_for(50us);
  }
  const int second_result = c.call(module.api(), port.fd());
  const std::vector<WriteCall> writes_so_far = watched_writes();
  const std::thread::id first_id = first.get_id();
  first.join();
  slow_writes(0us);

  std::size_t first_bytes = 0;
  for (const WriteCall& call : writes_so_far) {
    if (call.thread == first_id) {
      ++first_bytes;
    }
  }
  EXPECT_EQ(first_bytes, FIRST_BYTES) << "returned while the first call was still writing";
  EXPECT_EQ(first_result, first_expected);
  EXPECT_EQ(second_result, second_expected);
  EXPECT_EQ(hex(port.take_bytes()), hex(model.out.a));
  // What both calls recorded, none of it lost.
  model.out = Expected{};
  EXPECT_EQ(probe_state(module.api(), port.fd()), probe_state(model, MODEL_PORT));
  EXPECT_EQ(hex(port.take_bytes()), hex(model.out.a));
}

INSTANTIATE_TEST_SUITE_P(Functions, ConcurrencyEveryCommand, ::testing::ValuesIn(LOCK_CASES),
                         [](const auto& test_info) { return test_info.param.name; });

}  // namespace
}  // namespace vazedada::testing
