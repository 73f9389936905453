// Every kind of frame the module sends, with a write failing at each of its
// seven bytes: the call's result, errno and what standard error says, what
// reached the camera, that the module is whole again for the next call, and
// what it recorded: a movement or zoom whose frame failed is not recorded,
// everything else is recorded as when every write goes through.
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/expected_commands.hpp"
#include "support/module_test.hpp"
#include "support/state_probe.hpp"

namespace vazedada::testing {
namespace {

using Call = std::function<int(const ModuleApi&)>;

// One frame of one call: the call is set up, then made with the write of one
// byte of `frames[frame]` failing.
struct FrameKind {
  std::string name;
  Call setup;  // brings the module where the call sends these frames
  Call call;
  Commands frames;    // everything the call sends when no write fails
  std::size_t frame;  // the frame under test
  int result;         // when every write goes through
  int failed_result;  // when a byte of the frame under test cannot be written
};

std::ostream& operator<<(std::ostream& out, const FrameKind& kind) { return out << kind.name; }

int nothing(const ModuleApi& /*api*/) { return 0; }

const FrameKind FRAME_KINDS[] = {
    {"movement",
     nothing,
     [](auto& m) { return m.set_move(PTZ_MOVE_LEFT); },
     {{0x00, 0x04, 0x24, 0x24}},
     0,
     0,
     -1},
    {"movement_right_up",
     nothing,
     [](auto& m) { return m.set_move(PTZ_MOVE_RIGHT | PTZ_MOVE_UP); },
     {{0x00, 0x0A, 0x24, 0x24}},
     0,
     1,
     -1},
    {"movement_with_zoom",
     [](auto& m) { return m.set_control(PTZ_ZOOM_TELE); },
     [](auto& m) { return m.set_move(PTZ_MOVE_DOWN); },
     {{0x00, 0x30, 0x24, 0x24}},
     0,
     0,
     -1},
    {"speed_stop_of_movement",
     [](auto& m) { return m.set_move(PTZ_MOVE_LEFT); },
     [](auto& m) { return m.set_move_stop(); },
     {SPEED_STOP},
     0,
     0,
     -1},
    {"speed_stop_of_zoom",
     [](auto& m) { return m.set_control(PTZ_ZOOM_TELE); },
     [](auto& m) { return m.set_control_stop(); },
     {SPEED_STOP},
     0,
     0,
     -1},
    {"stop", nothing, [](auto& m) { return m.set_move(0); }, {STOP}, 0, 0, -1},
    {"stop_by_control", nothing, [](auto& m) { return m.set_control(0); }, {STOP}, 0, 0, -1},
    // With a tour recorded, stop-all sends the tour frame after the stop
    // frame whatever became of it; the result is the stop frame's alone.
    {"stop_during_tour",
     [](auto& m) { return m.tour_move(); },
     [](auto& m) { return m.set_move(PTZ_STOP); },
     {STOP, TOUR},
     0,
     0,
     -1},
    {"tour_after_stop",
     [](auto& m) { return m.tour_move(); },
     [](auto& m) { return m.set_move(0); },
     {STOP, TOUR},
     1,
     0,
     0},
    {"tour", nothing, [](auto& m) { return m.tour_move(); }, {TOUR}, 0, 0, -1},
    {"tour_break",
     [](auto& m) { return m.tour_move(); },
     [](auto& m) { return m.set_move(PTZ_TOUR_STOP); },
     {TOUR_BREAK, STOP},
     0,
     1,
     -1},
    {"stop_after_tour_break",
     [](auto& m) { return m.tour_move(); },
     [](auto& m) { return m.set_move(PTZ_TOUR_STOP); },
     {TOUR_BREAK, STOP},
     1,
     1,
     -1},
    // A lens call sends its later frames after a failed one.
    {"zoom",
     nothing,
     [](auto& m) { return m.set_control(PTZ_ZOOM_TELE | PTZ_FOCUS_FAR | PTZ_IRIS_OPEN); },
     {ZOOM_TELE, FOCUS_FAR, IRIS_OPEN},
     0,
     0,
     -1},
    {"focus",
     nothing,
     [](auto& m) { return m.set_control(PTZ_ZOOM_TELE | PTZ_FOCUS_FAR | PTZ_IRIS_OPEN); },
     {ZOOM_TELE, FOCUS_FAR, IRIS_OPEN},
     1,
     0,
     -1},
    {"iris",
     nothing,
     [](auto& m) { return m.set_control(PTZ_ZOOM_TELE | PTZ_FOCUS_FAR | PTZ_IRIS_OPEN); },
     {ZOOM_TELE, FOCUS_FAR, IRIS_OPEN},
     2,
     0,
     -1},
    {"zoom_with_movement",
     [](auto& m) { return m.set_move(PTZ_MOVE_LEFT); },
     [](auto& m) { return m.set_control(PTZ_ZOOM_WIDE); },
     {{0x00, 0x44, 0x24, 0x24}},
     0,
     0,
     -1},
    {"preset_go",
     nothing,
     [](auto& m) { return m.preset_move(200); },
     {{0x00, 0x07, 0x00, 0xC8}},
     0,
     200,
     -1},
    {"preset_set",
     nothing,
     [](auto& m) { return m.preset_input(3); },
     {{0x00, 0x03, 0x00, 0x03}},
     0,
     3,
     -1},
    {"preset_clear",
     nothing,
     [](auto& m) { return m.preset_clear(0); },
     {{0x00, 0x05, 0x00, 0x00}},
     0,
     0,
     -1},
    {"aux_set", nothing, [](auto& m) { return m.aux(4, 1); }, {{0x00, 0x09, 0x00, 0x05}}, 0, 0, -1},
    {"aux_clear",
     nothing,
     [](auto& m) { return m.aux(4, 0); },
     {{0x00, 0x0B, 0x00, 0x05}},
     0,
     0,
     -1},
    {"auto_scan",
     nothing,
     [](auto& m) { return m.autoscan(); },
     {{0x90, 0x00, 0x00, 0x00}},
     0,
     0,
     -1},
    {"menu_open", nothing, [](auto& m) { return m.menu(1); }, {{0x00, 0x03, 0x00, 0x5F}}, 0, 0, -1},
    {"menu_near", nothing, [](auto& m) { return m.menu(2); }, {{0x01, 0x00, 0x00, 0x00}}, 0, 0, -1},
    {"menu_far", nothing, [](auto& m) { return m.menu(3); }, {{0x00, 0x80, 0x00, 0x00}}, 0, 0, -1},
};

// The kinds whose frame under test starts a movement or a zoom. Cut, that
// frame never reached the camera, so the module records what it recorded
// before the call: a later zoom frame carries no pan, a later movement
// frame no zoom, that the camera never received.
const std::set<std::string> STARTS_WHAT_A_CUT_FRAME_FORGETS{
    "movement", "movement_right_up", "movement_with_zoom", "zoom", "zoom_with_movement"};

class FaultMatrix : public ModuleTest,
                    public ::testing::WithParamInterface<std::tuple<FrameKind, int>> {
 protected:
  // Binds, sets up, and plans for the write of byte `byte` of the frame
  // under test to fail `failing` times with `error`.
  void prepare(int error, int failing) {
    const auto& [kind, byte] = GetParam();
    bind();
    ASSERT_GE(kind.setup(module.api()), 0);
    static_cast<void>(port.take_bytes());
    watch_writes(port.fd());
    fail_writes_after(static_cast<int>(kind.frame) * 7 + byte, error, failing);
  }

  // The next call goes out whole.
  void expect_module_whole() {
    EXPECT_EQ(module->preset_move(9), 9);
    EXPECT_EQ(hex(port.take_bytes()), hex(frame_bytes(1, {0x00, 0x07, 0x00, 0x09})));
  }

  void expect_repeated_silently(int error) {
    const auto& kind = std::get<0>(GetParam());
    prepare(error, 1);
    CapturedStderr stderr_text;
    errno = HOST_ERRNO;
    EXPECT_EQ(kind.call(module.api()), kind.result);
    const int error_after = errno;
    EXPECT_EQ(error_after, HOST_ERRNO) << std::strerror(error_after);
    EXPECT_EQ(stderr_text.text(), "");
    const Bytes expected = frames_bytes(1, kind.frames);
    EXPECT_EQ(hex(port.take_bytes()), hex(expected));
    EXPECT_EQ(watched_writes().size(), expected.size() + 1);
    expect_module_whole();
  }

  // What the state probe reads back now, results and frames.
  std::pair<std::vector<int>, Commands> probed() {
    static_cast<void>(port.take_bytes());
    std::vector<int> results = probe_state(module.api(), port.fd());
    return {std::move(results), port.take_commands()};
  }

  // What it reads back in a freshly loaded module where no write fails,
  // after the setup and, when `with_call`, the same call.
  std::pair<std::vector<int>, Commands> probed_without_failure(bool with_call) {
    const auto& kind = std::get<0>(GetParam());
    reset_syscall_faults();
    module.unload();
    module.load();
    bind();
    EXPECT_GE(kind.setup(module.api()), 0);
    if (with_call) {
      EXPECT_EQ(kind.call(module.api()), kind.result);
    }
    return probed();
  }
};

TEST_P(FaultMatrix, FailedWriteCutsTheFrameAndSaysWhy) {
  const auto& [kind, byte] = GetParam();
  prepare(EIO, 1);
  CapturedStderr stderr_text;
  errno = HOST_ERRNO;
  EXPECT_EQ(kind.call(module.api()), kind.failed_result);
  const int error = errno;
  EXPECT_EQ(stderr_text.text(), std::string("write: ") + std::strerror(EIO) + "\n");
  // A call that succeeds whatever became of a frame (the tour frame after a
  // stop) leaves errno as the host left it.
  EXPECT_EQ(error, kind.failed_result == -1 ? EIO : HOST_ERRNO) << std::strerror(error);
  // The frames before go whole, the frame under test stops before its
  // failed byte, the frames after it go whole.
  Bytes expected = frames_bytes(
      1,
      Commands(kind.frames.begin(), kind.frames.begin() + static_cast<std::ptrdiff_t>(kind.frame)));
  const Bytes cut = frame_bytes(1, kind.frames[kind.frame]);
  expected.insert(expected.end(), cut.begin(), cut.begin() + byte);
  const Bytes after =
      frames_bytes(1, Commands(kind.frames.begin() + static_cast<std::ptrdiff_t>(kind.frame) + 1,
                               kind.frames.end()));
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(hex(port.take_bytes()), hex(expected));
  // The failed byte was tried once, and no other byte was.
  EXPECT_EQ(watched_writes().size(), expected.size() + 1);
  expect_module_whole();
  // A cut movement or zoom frame leaves the record as it was before the
  // call. Any other failed write changes no record: the tour is recorded
  // when asked for, and stops forget what they stop, whatever reached the
  // camera.
  const bool forgotten = STARTS_WHAT_A_CUT_FRAME_FORGETS.contains(kind.name);
  const auto after_failure = probed();
  EXPECT_EQ(after_failure, probed_without_failure(!forgotten));
}

// A write interrupted by a signal, or one a non-blocking port cannot take
// yet, is made again: the frames go out whole, nothing is printed, and
// errno is as the host left it.
TEST_P(FaultMatrix, InterruptedWriteIsRepeatedSilently) { expect_repeated_silently(EINTR); }

TEST_P(FaultMatrix, WouldBlockWriteIsWaitedForSilently) {
  port.make_nonblocking();
  expect_repeated_silently(EAGAIN);
}

INSTANTIATE_TEST_SUITE_P(EachFrameEachByte, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(FRAME_KINDS),
                                            ::testing::Range(0, 7)),
                         [](const auto& test_info) {
                           return std::get<0>(test_info.param).name + "_byte" +
                                  std::to_string(std::get<1>(test_info.param));
                         });

// A call of several frames whose frame under test fails (EIO at the
// byte), and whose last frame then meets more at the same byte: a signal, a
// full non-blocking port, or a failure of its own. The call's errno is the
// first failure's; a second failure is printed too but does not replace it.
// The next call's errno is its own.
std::vector<FrameKind> frames_followed_by_more() {
  std::vector<FrameKind> kinds;
  for (const FrameKind& kind : FRAME_KINDS) {
    if (kind.frame + 1 < kind.frames.size()) {
      kinds.push_back(kind);
    }
  }
  return kinds;
}

class LaterFrameTrouble : public ModuleTest,
                          public ::testing::WithParamInterface<std::tuple<FrameKind, int, int>> {};

TEST_P(LaterFrameTrouble, ErrnoNamesTheFirstFailure) {
  const auto& [kind, byte, later_error] = GetParam();
  if (later_error == EAGAIN) {
    port.make_nonblocking();
  }
  bind();
  ASSERT_GE(kind.setup(module.api()), 0);
  static_cast<void>(port.take_bytes());
  watch_writes(port.fd());
  const std::size_t last = kind.frames.size() - 1;
  fail_writes_after(static_cast<int>(kind.frame) * 7 + byte, EIO);
  // From the write after the failed one to byte `byte` of the last frame.
  then_fail_writes_after(static_cast<int>(last - kind.frame - 1) * 7 + byte, later_error);
  std::string expected_text = std::string("write: ") + std::strerror(EIO) + "\n";
  const bool last_fails = later_error != EINTR && later_error != EAGAIN;
  if (last_fails) {
    expected_text += std::string("write: ") + std::strerror(later_error) + "\n";
  }
  CapturedStderr stderr_text;
  errno = HOST_ERRNO;
  EXPECT_EQ(kind.call(module.api()), kind.failed_result);
  const int error = errno;
  EXPECT_EQ(error, EIO) << std::strerror(error);
  EXPECT_EQ(stderr_text.text(), expected_text);

  Bytes expected;
  for (std::size_t frame = 0; frame < kind.frames.size(); ++frame) {
    Bytes bytes = frame_bytes(1, kind.frames[frame]);
    if (frame == kind.frame || (frame == last && last_fails)) {
      bytes.resize(static_cast<std::size_t>(byte));
    }
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(hex(port.take_bytes()), hex(expected));

  fail_writes_after(0, EBADF);
  CapturedStderr next_text;
  EXPECT_EQ(module->preset_move(9), -1);
  const int next_error = errno;
  EXPECT_EQ(next_error, EBADF) << std::strerror(next_error);
}

INSTANTIATE_TEST_SUITE_P(EachByte, LaterFrameTrouble,
                         ::testing::Combine(::testing::ValuesIn(frames_followed_by_more()),
                                            ::testing::Range(0, 7),
                                            ::testing::Values(EINTR, EAGAIN, EPIPE)),
                         [](const auto& test_info) {
                           const int later = std::get<2>(test_info.param);
                           const char* later_name = later == EINTR    ? "interrupted"
                                                    : later == EAGAIN ? "would_block"
                                                                      : "failing";
                           return std::get<0>(test_info.param).name + "_byte" +
                                  std::to_string(std::get<1>(test_info.param)) + "_then_" +
                                  later_name;
                         });

}  // namespace
}  // namespace vazedada::testing
