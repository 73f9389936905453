// Pan and tilt: directions, the movement stop, stop-all and the tour stop.
#include <cerrno>
#include <cstdint>
#include <string>

#include "support/expected_commands.hpp"
#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

Command movement(std::uint8_t command2) { return Command{0x00, command2, 0x24, 0x24}; }

enum class RecordedZoom { none, tele, wide };

struct DirectionCase {
  std::string name;
  int request;
  std::uint8_t plain;  // command 2 without a recorded zoom
  std::uint8_t tele;
  std::uint8_t wide;
  int result;
};

std::ostream& operator<<(std::ostream& out, const DirectionCase& c) { return out << c.name; }

class Direction : public ModuleTest,
                  public ::testing::WithParamInterface<std::tuple<DirectionCase, RecordedZoom>> {
 protected:
  void record_zoom(RecordedZoom zoom) {
    if (zoom == RecordedZoom::tele) {
      ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE), 0);
    } else if (zoom == RecordedZoom::wide) {
      ASSERT_EQ(module->set_control(PTZ_ZOOM_WIDE), 0);
    }
  }
};

TEST_P(Direction, CarriesTheRecordedZoom) {
  const auto& [c, zoom] = GetParam();
  bind();
  record_zoom(zoom);
  const std::uint8_t command2 = zoom == RecordedZoom::tele   ? c.tele
                                : zoom == RecordedZoom::wide ? c.wide
                                                             : c.plain;
  int result = 0;
  EXPECT_EQ(sent_by([&] { result = module->set_move(c.request); }), Commands{movement(command2)});
  EXPECT_EQ(result, c.result);
  // The movement is recorded: a zoom now carries it, and the zoom frame
  // spells it the same way.
  const std::uint8_t zoom_bits = zoom == RecordedZoom::wide ? 0x40 : 0x20;
  const int zoom_request = zoom == RecordedZoom::wide ? PTZ_ZOOM_WIDE : PTZ_ZOOM_TELE;
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control(zoom_request), 0); }),
            Commands{movement(static_cast<std::uint8_t>(c.plain | zoom_bits))});
}

// A failed write fails every direction, right and up included.
TEST_P(Direction, FailedWriteFailsTheCall) {
  const auto& [c, zoom] = GetParam();
  bind();
  record_zoom(zoom);
  watch_writes(port.fd());
  fail_writes_after(6, EIO);
  const CapturedStderr quiet;
  EXPECT_EQ(module->set_move(c.request), -1);
  // The camera dropped the cut frame: no movement is recorded, so there is
  // none to stop, and a zoom frame carries none.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), -1); }), Commands{});
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Direction,
    ::testing::Combine(
        ::testing::Values(
            DirectionCase{"left", PTZ_MOVE_LEFT, 0x04, 0x24, 0x44, 0},
            DirectionCase{"right", PTZ_MOVE_RIGHT, 0x02, 0x22, 0x42, 0},
            DirectionCase{"up", PTZ_MOVE_UP, 0x08, 0x28, 0x48, 0},
            DirectionCase{"down", PTZ_MOVE_DOWN, 0x10, 0x30, 0x50, 0},
            DirectionCase{"left_up", PTZ_MOVE_LEFT | PTZ_MOVE_UP, 0x0C, 0x2C, 0x4C, 0},
            DirectionCase{"left_down", PTZ_MOVE_LEFT | PTZ_MOVE_DOWN, 0x14, 0x34, 0x54, 0},
            DirectionCase{"right_up", PTZ_MOVE_RIGHT | PTZ_MOVE_UP, 0x0A, 0x2A, 0x4A, 1},
            DirectionCase{"right_down", PTZ_MOVE_RIGHT | PTZ_MOVE_DOWN, 0x12, 0x32, 0x52, 0},
            // Left wins over right and up over down.
            DirectionCase{"left_and_right", PTZ_MOVE_LEFT | PTZ_MOVE_RIGHT, 0x04, 0x24, 0x44, 0},
            DirectionCase{"up_and_down", PTZ_MOVE_UP | PTZ_MOVE_DOWN, 0x08, 0x28, 0x48, 0},
            DirectionCase{"all_four", 0x00F, 0x0C, 0x2C, 0x4C, 0},
            // Without an up, left or right bit a request moves down.
            DirectionCase{"lens_bit_only", PTZ_ZOOM_TELE, 0x10, 0x30, 0x50, 0},
            DirectionCase{"negative", -1, 0x0C, 0x2C, 0x4C, 0},
            // PTZ_STOP is an exact value: with a direction bit it moves.
            DirectionCase{"stop_with_left", PTZ_STOP | PTZ_MOVE_LEFT, 0x04, 0x24, 0x44, 0},
            DirectionCase{"tour_stop_with_right_up", PTZ_TOUR_STOP | PTZ_MOVE_RIGHT | PTZ_MOVE_UP,
                          0x0A, 0x2A, 0x4A, 1}),
        ::testing::Values(RecordedZoom::none, RecordedZoom::tele, RecordedZoom::wide)),
    [](const auto& test_info) {
      const RecordedZoom zoom = std::get<1>(test_info.param);
      return std::get<0>(test_info.param).name + (zoom == RecordedZoom::tele   ? "_tele"
                                                  : zoom == RecordedZoom::wide ? "_wide"
                                                                               : "");
    });

using MotionTest = ModuleTest;

TEST_F(MotionTest, NewDirectionReplacesTheOld) {
  bind();
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_DOWN), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control(PTZ_ZOOM_WIDE), 0); }),
            Commands{movement(0x50)});
}

TEST_F(MotionTest, MoveStopKeepsTheZoom) {
  bind();
  ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), 0); }), Commands{SPEED_STOP});
  // No movement left to stop; the zoom still rides on the next movement.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), -1); }), Commands{});
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_MOVE_UP), 0); }),
            Commands{movement(0x28)});
}

TEST_F(MotionTest, MoveStopWithOnlyAZoomSendsNothing) {
  bind();
  ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE), 0);
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), -1); }), Commands{});
}

TEST_F(MotionTest, MoveStopReportsAFailedWrite) {
  bind();
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  watch_writes(port.fd());
  fail_writes_after(2, EIO);
  const CapturedStderr quiet;
  EXPECT_EQ(module->set_move_stop(), -1);
}

class StopAll : public ModuleTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopAll, StopsMovementKeepsZoom) {
  bind();
  ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE | PTZ_FOCUS_NEAR | PTZ_IRIS_OPEN), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(GetParam()), 0); }), Commands{STOP});
  EXPECT_EQ(module->set_move_stop(), -1);  // the movement is gone
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_MOVE_RIGHT), 0); }),
            Commands{movement(0x22)});  // the zoom is not
}

TEST_P(StopAll, RestartsARecordedTour) {
  bind();
  ASSERT_EQ(module->tour_move(), 0);
  ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(GetParam()), 0); }), (Commands{STOP, TOUR}));
  // Tour and zoom stay: a second stop restarts the tour again.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(GetParam()), 0); }), (Commands{STOP, TOUR}));
  // The movement stop does not restart it.
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), 0); }), Commands{SPEED_STOP});
}

// Stop-all answers for its stop frame; the tour frame after it is a
// courtesy whose fate the host is not told.
TEST_P(StopAll, ResultIsTheStopFrames) {
  bind();
  ASSERT_EQ(module->tour_move(), 0);
  static_cast<void>(port.take_bytes());
  watch_writes(port.fd());
  const CapturedStderr quiet;

  fail_writes_after(7 + 3, EIO);  // the tour frame fails
  EXPECT_EQ(module->set_move(GetParam()), 0);
  EXPECT_EQ(port.take_bytes().size(), 10U);

  fail_writes_after(1, EIO);  // the stop frame fails; the tour frame still goes
  EXPECT_EQ(module->set_move(GetParam()), -1);
  const Bytes bytes = port.take_bytes();
  ASSERT_EQ(bytes.size(), 1U + 7U);
  EXPECT_EQ(hex(Bytes(bytes.begin() + 1, bytes.end())), hex(frame_bytes(1, TOUR)));
}

INSTANTIATE_TEST_SUITE_P(Requests, StopAll, ::testing::Values(0, PTZ_STOP),
                         [](const auto& test_info) {
                           return test_info.param == 0 ? "zero" : "stop";
                         });

TEST_F(MotionTest, TourStopBreaksStopsAndForgetsTheTour) {
  bind();
  ASSERT_EQ(module->tour_move(), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_TOUR_STOP), 1); }),
            (Commands{TOUR_BREAK, STOP}));
  // The tour is forgotten, the movement is still recorded.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(0), 0); }), Commands{STOP});
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  ASSERT_EQ(module->set_move(PTZ_TOUR_STOP), 1);
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), 0); }), Commands{SPEED_STOP});
}

TEST_F(MotionTest, TourStopWithoutATourSendsTheSame) {
  bind();
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_TOUR_STOP), 1); }),
            (Commands{TOUR_BREAK, STOP}));
}

// Either frame of the tour stop failing fails the call; both are always
// attempted and the tour is forgotten all the same.
class TourStopFailure : public ModuleTest, public ::testing::WithParamInterface<int> {};

TEST_P(TourStopFailure, IsReported) {
  const int failing_write = GetParam();
  bind();
  ASSERT_EQ(module->tour_move(), 0);
  static_cast<void>(port.take_bytes());
  watch_writes(port.fd());
  fail_writes_after(failing_write, EIO);
  {
    const CapturedStderr quiet;
    EXPECT_EQ(module->set_move(PTZ_TOUR_STOP), -1);
  }
  const Bytes bytes = port.take_bytes();
  const auto failing = static_cast<std::size_t>(failing_write);
  if (failing < 7) {  // the break frame was cut, the stop frame went whole
    ASSERT_EQ(bytes.size(), failing + 7);
    EXPECT_EQ(hex(Bytes(bytes.end() - 7, bytes.end())), hex(frame_bytes(1, STOP)));
  } else {  // the break frame went whole, the stop frame was cut
    ASSERT_EQ(bytes.size(), failing);
    EXPECT_EQ(hex(Bytes(bytes.begin(), bytes.begin() + 7)), hex(frame_bytes(1, TOUR_BREAK)));
  }
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(0), 0); }), Commands{STOP});
}

INSTANTIATE_TEST_SUITE_P(InEitherFrame, TourStopFailure, ::testing::Values(0, 4, 6, 7, 10, 13));

}  // namespace
}  // namespace vazedada::testing
