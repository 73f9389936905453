// A line that goes away under a movement or a zoom, and the host that binds
// a new one: the camera never received the cut frame, so the next frame on
// the new line carries nothing of it. A zoom after a lost pan starts no pan;
// a pan after a lost zoom starts no zoom; what the camera was told before
// the loss still rides along and can still be stopped. Real descriptors
// only: the old line is a serial adapter whose far end goes away (a
// pseudo-terminal whose master closes), a network serial server that
// resets, or a pipe whose reader closes.
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include "support/expected_commands.hpp"
#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

using Kind = Port::Kind;
using Call = std::function<int(const ModuleApi&)>;

struct LostRequest {
  std::string name;
  Call before;  // made on the live line, whole; nothing to do when empty
  Call lost;    // made on the dead line: it fails
  Call after;   // made on the new line
  int after_result;
  Commands after_frames;  // what the camera receives on the new line
};

std::ostream& operator<<(std::ostream& out, const LostRequest& lost) { return out << lost.name; }

int pan_left(const ModuleApi& m) { return m.set_move(PTZ_MOVE_LEFT); }
int pan_right(const ModuleApi& m) { return m.set_move(PTZ_MOVE_RIGHT); }
int zoom_tele(const ModuleApi& m) { return m.set_control(PTZ_ZOOM_TELE); }
int zoom_wide(const ModuleApi& m) { return m.set_control(PTZ_ZOOM_WIDE); }

const LostRequest LOST_REQUESTS[] = {
    {"zoom_after_lost_pan", nullptr, pan_left, zoom_tele, 0, {ZOOM_TELE}},
    {"zoom_after_lost_diagonal",
     nullptr,
     [](auto& m) { return m.set_move(PTZ_MOVE_RIGHT | PTZ_MOVE_UP); },
     zoom_wide,
     0,
     {ZOOM_WIDE}},
    // The camera still pans right, as it was last told: the zoom keeps it
    // panning, and the movement stop still stops it.
    {"zoom_after_pan_lost_while_panning",
     pan_right,
     pan_left,
     zoom_tele,
     0,
     {{0x00, 0x22, 0x24, 0x24}}},
    {"move_stop_after_pan_lost_while_panning",
     pan_right,
     pan_left,
     [](auto& m) { return m.set_move_stop(); },
     0,
     {SPEED_STOP}},
    // Nothing is moving: there is nothing to stop.
    {"move_stop_after_lost_pan",
     nullptr,
     pan_left,
     [](auto& m) { return m.set_move_stop(); },
     -1,
     {}},
    {"pan_after_lost_zoom", nullptr, zoom_tele, pan_left, 0, {{0x00, 0x04, 0x24, 0x24}}},
    {"pan_after_zoom_lost_while_zooming",
     zoom_wide,
     zoom_tele,
     pan_left,
     0,
     {{0x00, 0x44, 0x24, 0x24}}},
    {"zoom_stop_after_lost_zoom",
     nullptr,
     zoom_tele,
     [](auto& m) { return m.set_control_stop(); },
     -1,
     {}},
    // A lens call's focus and iris frames are no business of the movement.
    {"pan_after_lost_zoom_and_focus",
     nullptr,
     [](auto& m) { return m.set_control(PTZ_ZOOM_TELE | PTZ_FOCUS_NEAR); },
     pan_left,
     0,
     {{0x00, 0x04, 0x24, 0x24}}},
    // A stop that did not get through still forgets the pan: the record
    // errs towards a camera at rest, and the zoom frame stops the pan.
    {"zoom_after_lost_stop",
     pan_left,
     [](auto& m) { return m.set_move(PTZ_STOP); },
     zoom_tele,
     0,
     {ZOOM_TELE}},
};

// How the old line goes away.
void line_goes_away(Port& port, Kind kind) {
  if (kind == Kind::tcp) {
    port.reset_camera_end();
  } else {
    port.close_camera_end();
  }
}

class LostLine : public ::testing::TestWithParam<std::tuple<LostRequest, Kind>> {
 protected:
  SyscallFaultScope faults;
  LoadedModule module;
  Port old_line{std::get<1>(GetParam())};
  Port new_line;
  // A pipe without a reader raises SIGPIPE; the host ignores it.
  SignalDisposition sigpipe{SIG_IGN};
};

TEST_P(LostLine, NewLineCarriesOnlyWhatTheCameraReceived) {
  const auto& [lost, kind] = GetParam();
  ASSERT_EQ(module->set_address(old_line.fd(), 1), 0);
  ASSERT_EQ(module->set_speed(HOST_SPEED_0x24), 0);
  if (lost.before) {
    ASSERT_GE(lost.before(module.api()), 0);
  }
  line_goes_away(old_line, kind);
  {
    CapturedStderr stderr_text;
    EXPECT_EQ(lost.lost(module.api()), -1);
    EXPECT_NE(stderr_text.text().find("write: "), std::string::npos);
  }

  ASSERT_EQ(module->set_address(new_line.fd(), 1), 0);
  EXPECT_EQ(lost.after(module.api()), lost.after_result);
  EXPECT_EQ(new_line.take_commands(), lost.after_frames);
}

INSTANTIATE_TEST_SUITE_P(EachLine, LostLine,
                         ::testing::Combine(::testing::ValuesIn(LOST_REQUESTS),
                                            ::testing::Values(Kind::pseudo_terminal, Kind::tcp,
                                                              Kind::pipe)),
                         [](const auto& test_info) {
                           return std::get<0>(test_info.param).name + "_" +
                                  kind_name(std::get<1>(test_info.param));
                         });

}  // namespace
}  // namespace vazedada::testing
