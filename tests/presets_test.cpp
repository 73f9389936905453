// Presets, auxiliaries, tour, auto scan and menu: one frame per call or none.
#include <cerrno>
#include <climits>

#include "support/call_case.hpp"
#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

class OneFrameCall : public ModuleTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(OneFrameCall, SendsItsFrameAndReturns) {
  bind();
  const CallCase& c = GetParam();
  int result = 0;
  EXPECT_EQ(sent_by([&] { result = c.call(module.api()); }), c.sent);
  EXPECT_EQ(result, c.result);
}

// A failed write fails every one of these calls (the preset functions do
// not return the preset then).
TEST_P(OneFrameCall, FailedWriteFailsTheCall) {
  const CallCase& c = GetParam();
  bind();
  watch_writes(port.fd());
  fail_writes_after(3, EIO);
  const CapturedStderr quiet;
  EXPECT_EQ(c.call(module.api()), -1);
  EXPECT_EQ(port.take_bytes().size(), 3U);
}

// Before a port is bound nothing can reach the camera, and the host is told.
TEST_P(OneFrameCall, FailsWithoutAPort) {
  const CallCase& c = GetParam();
  CapturedStderr stderr_text;
  EXPECT_EQ(c.call(module.api()), -1);
  EXPECT_EQ(stderr_text.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OneFrameCall,
    ::testing::Values(
        CallCase{"go to preset 5",
                 [](auto& m) { return m.preset_move(5); },
                 5,
                 {{0x00, 0x07, 0x00, 0x05}}},
        CallCase{"go to preset 255",
                 [](auto& m) { return m.preset_move(255); },
                 255,
                 {{0x00, 0x07, 0x00, 0xFF}}},
        CallCase{"clear preset 7",
                 [](auto& m) { return m.preset_clear(7); },
                 7,
                 {{0x00, 0x05, 0x00, 0x07}}},
        CallCase{"clear preset 0",
                 [](auto& m) { return m.preset_clear(0); },
                 0,
                 {{0x00, 0x05, 0x00, 0x00}}},
        CallCase{"store preset 0",
                 [](auto& m) { return m.preset_input(0); },
                 0,
                 {{0x00, 0x03, 0x00, 0x00}}},
        CallCase{"store preset 44",
                 [](auto& m) { return m.preset_input(44); },
                 44,
                 {{0x00, 0x03, 0x00, 0x2C}}},
        CallCase{"aux 0 on", [](auto& m) { return m.aux(0, 1); }, 0, {{0x00, 0x09, 0x00, 0x01}}},
        CallCase{"aux 0 off", [](auto& m) { return m.aux(0, 0); }, 0, {{0x00, 0x0B, 0x00, 0x01}}},
        CallCase{"aux 2 on by any non zero",
                 [](auto& m) { return m.aux(2, 7); },
                 0,
                 {{0x00, 0x09, 0x00, 0x03}}},
        CallCase{"aux 2 on by minus one",
                 [](auto& m) { return m.aux(2, -1); },
                 0,
                 {{0x00, 0x09, 0x00, 0x03}}},
        CallCase{"aux 254 is camera aux 255",
                 [](auto& m) { return m.aux(254, 0); },
                 0,
                 {{0x00, 0x0B, 0x00, 0xFF}}},
        CallCase{"tour", [](auto& m) { return m.tour_move(); }, 0, {{0x00, 0x23, 0x00, 0x15}}},
        CallCase{"auto scan", [](auto& m) { return m.autoscan(); }, 0, {{0x90, 0x00, 0x00, 0x00}}},
        CallCase{"menu open stores preset 95",
                 [](auto& m) { return m.menu(1); },
                 0,
                 {{0x00, 0x03, 0x00, 0x5F}}},
        CallCase{
            "menu 2 focus near", [](auto& m) { return m.menu(2); }, 0, {{0x01, 0x00, 0x00, 0x00}}},
        CallCase{
            "menu 3 focus far", [](auto& m) { return m.menu(3); }, 0, {{0x00, 0x80, 0x00, 0x00}}}),
    case_name);

// Numbers that do not fit the frame's byte would act on another preset or
// auxiliary than the one asked for: refused, nothing sent. Unknown menu
// requests send nothing either, and answer 1.
class SendsNothing : public ModuleTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(SendsNothing, AndSaysSo) {
  bind();
  const CallCase& c = GetParam();
  int result = 0;
  EXPECT_EQ(sent_by([&] { result = c.call(module.api()); }), Commands{});
  EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SendsNothing,
    ::testing::Values(
        CallCase{"menu 0 unknown", [](auto& m) { return m.menu(0); }, 1, {}},
        CallCase{"menu 4 unknown", [](auto& m) { return m.menu(4); }, 1, {}},
        CallCase{"menu minus 1 unknown", [](auto& m) { return m.menu(-1); }, 1, {}},
        CallCase{"go to preset minus 1", [](auto& m) { return m.preset_move(-1); }, -1, {}},
        CallCase{"go to preset 256", [](auto& m) { return m.preset_move(256); }, -1, {}},
        CallCase{"store preset 300", [](auto& m) { return m.preset_input(300); }, -1, {}},
        CallCase{"store preset INT_MAX", [](auto& m) { return m.preset_input(INT_MAX); }, -1, {}},
        CallCase{"clear preset INT_MIN", [](auto& m) { return m.preset_clear(INT_MIN); }, -1, {}},
        CallCase{"aux 255", [](auto& m) { return m.aux(255, 1); }, -1, {}},
        CallCase{"aux minus 1", [](auto& m) { return m.aux(-1, 0); }, -1, {}},
        CallCase{"aux INT_MAX", [](auto& m) { return m.aux(INT_MAX, 1); }, -1, {}},
        CallCase{"aux INT_MIN", [](auto& m) { return m.aux(INT_MIN, 1); }, -1, {}}),
    case_name);

using TourTest = ModuleTest;

// The tour is recorded even when its frame cannot be sent: the next stop
// asks the camera to take it up again.
TEST_F(TourTest, IsRecordedWithoutAPort) {
  EXPECT_EQ(module->tour_move(), -1);
  bind();
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(0), 0); }),
            (Commands{{0x00, 0x00, 0x00, 0x00}, {0x00, 0x23, 0x00, 0x15}}));
}

TEST_F(TourTest, IsRecordedWhenItsWriteFails) {
  bind();
  watch_writes(port.fd());
  fail_writes_after(0, EIO);
  {
    const CapturedStderr quiet;
    EXPECT_EQ(module->tour_move(), -1);
  }
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_STOP), 0); }),
            (Commands{{0x00, 0x00, 0x00, 0x00}, {0x00, 0x23, 0x00, 0x15}}));
}

// The menu's focus frames move within the menu; they are not a focus
// movement and leave nothing for a later stop to clear, and auto scan and
// the menu do not touch what movement and zoom frames carry, nor the tour.
TEST_F(TourTest, MenuAndScanLeaveMovementAndZoomAlone) {
  bind();
  ASSERT_EQ(module->menu(2), 0);
  ASSERT_EQ(module->menu(3), 0);
  ASSERT_EQ(module->autoscan(), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(module->set_move_stop(), -1);
  EXPECT_EQ(module->set_control_stop(), -1);
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0); }),
            (Commands{{0x00, 0x04, 0x24, 0x24}}));
  // Auto scan is no tour for a stop to restart, nor does it end one.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_STOP), 0); }),
            (Commands{{0x00, 0x00, 0x00, 0x00}}));
  ASSERT_EQ(module->tour_move(), 0);
  ASSERT_EQ(module->autoscan(), 0);
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_STOP), 0); }),
            (Commands{{0x00, 0x00, 0x00, 0x00}, {0x00, 0x23, 0x00, 0x15}}));
}

}  // namespace
}  // namespace vazedada::testing
