// Zoom, focus and iris.
#include <cerrno>
#include <cstdint>
#include <string>

#include "support/expected_commands.hpp"
#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

// Checks which frames the module sends for zoom, focus and iris requests, alone and combined with
// a recorded movement. The tests bind the module to a port, put it into a state, drain the frames
// that setup produced, and then compare what a further call sends with the expected commands. Zoom
// and movement share one command byte and are remembered between calls, so the order of calls
// decides the expected bytes. Focus and iris go out in frames of their own.
Command moving(std::uint8_t command2) { return Command{0x00, command2, 0x24, 0x24}; }

// The tele and wide fields are the whole second command byte expected after each zoom request,
// with the movement bits already merged in.
struct MovementCase {
  std::string name;
  int request;  // 0: no movement recorded
  std::uint8_t tele;
  std::uint8_t wide;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case name instead of
// raw bytes. It has to stay in the type's namespace to be found.
std::ostream& operator<<(std::ostream& out, const MovementCase& c) { return out << c.name; }

class ZoomDuringMovement : public ModuleTest, public ::testing::WithParamInterface<MovementCase> {};

TEST_P(ZoomDuringMovement, CarriesTheMovement) {
  const MovementCase& c = GetParam();
  bind();
  if (c.request != 0) {
    // Right with up is the one combination here for which the module returns 1; every other
    // movement in the table returns 0.
    ASSERT_EQ(module->set_move(c.request), c.request == (PTZ_MOVE_RIGHT | PTZ_MOVE_UP) ? 1 : 0);
  }
  // Discards the movement's own frame, so that only zoom frames are compared below.
  static_cast<void>(port.take_bytes());
  // Without a movement both speed bytes are zero; with one, the zoom frame repeats the movement's
  // speeds of 0x24.
  const auto expected = [&](std::uint8_t command2) {
    return c.request == 0 ? Command{0x00, command2, 0x00, 0x00} : moving(command2);
  };
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control(PTZ_ZOOM_TELE), 0); }),
            Commands{expected(c.tele)});
  // Tele is still recorded at this point, so this also checks that wide replaces it: with left the
  // byte is 0x44, not 0x64.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control(PTZ_ZOOM_WIDE), 0); }),
            Commands{expected(c.wide)});
}

// Each byte is the movement bits plus 0x20 for tele or 0x40 for wide: left and up give 0x04 | 0x08
// = 0x0C, hence 0x2C and 0x4C. The case names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Movements, ZoomDuringMovement,
    ::testing::Values(MovementCase{"none", 0, 0x20, 0x40},
                      MovementCase{"left", PTZ_MOVE_LEFT, 0x24, 0x44},
                      MovementCase{"right", PTZ_MOVE_RIGHT, 0x22, 0x42},
                      MovementCase{"up", PTZ_MOVE_UP, 0x28, 0x48},
                      MovementCase{"down", PTZ_MOVE_DOWN, 0x30, 0x50},
                      MovementCase{"left_up", PTZ_MOVE_LEFT | PTZ_MOVE_UP, 0x2C, 0x4C},
                      MovementCase{"right_up", PTZ_MOVE_RIGHT | PTZ_MOVE_UP, 0x2A, 0x4A},
                      MovementCase{"left_down", PTZ_MOVE_LEFT | PTZ_MOVE_DOWN, 0x34, 0x54},
                      MovementCase{"right_down", PTZ_MOVE_RIGHT | PTZ_MOVE_DOWN, 0x32, 0x52}),
    [](const auto& test_info) { return test_info.param.name; });

// The order of the expected commands matters, and an empty list means that the request sends
// nothing.
struct RequestCase {
  std::string name;
  int request;
  Commands sent;
};

std::ostream& operator<<(std::ostream& out, const RequestCase& c) { return out << c.name; }

class LensRequest : public ModuleTest, public ::testing::WithParamInterface<RequestCase> {};

// The call returns 0 even for requests that send nothing, such as a lone movement bit.
TEST_P(LensRequest, SendsZoomThenFocusThenIris) {
  bind();
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control(GetParam().request), 0); }),
            GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LensRequest,
    ::testing::Values(RequestCase{"tele", PTZ_ZOOM_TELE, {ZOOM_TELE}},
                      RequestCase{"wide", PTZ_ZOOM_WIDE, {ZOOM_WIDE}},
                      RequestCase{"near", PTZ_FOCUS_NEAR, {FOCUS_NEAR}},
                      RequestCase{"far", PTZ_FOCUS_FAR, {FOCUS_FAR}},
                      RequestCase{"open", PTZ_IRIS_OPEN, {IRIS_OPEN}},
                      RequestCase{"close", PTZ_IRIS_CLOSE, {IRIS_CLOSE}},
                      // Within a group: tele over wide, near over far, close over open.
                      RequestCase{"tele_and_wide", PTZ_ZOOM_TELE | PTZ_ZOOM_WIDE, {ZOOM_TELE}},
                      RequestCase{"near_and_far", PTZ_FOCUS_NEAR | PTZ_FOCUS_FAR, {FOCUS_NEAR}},
                      RequestCase{"open_and_close", PTZ_IRIS_OPEN | PTZ_IRIS_CLOSE, {IRIS_CLOSE}},
                      RequestCase{"one_of_each",
                                  PTZ_ZOOM_TELE | PTZ_FOCUS_FAR | PTZ_IRIS_OPEN,
                                  {ZOOM_TELE, FOCUS_FAR, IRIS_OPEN}},
                      RequestCase{"everything", 0x3F0, {ZOOM_TELE, FOCUS_NEAR, IRIS_CLOSE}},
                      RequestCase{
                          "wide_near_close_with_noise",
                          PTZ_ZOOM_WIDE | PTZ_FOCUS_NEAR | PTZ_IRIS_CLOSE | PTZ_MOVE_LEFT | 0x10000,
                          {ZOOM_WIDE, FOCUS_NEAR, IRIS_CLOSE}},
                      // Only 0 is a stop here; movement values are not lens requests.
                      RequestCase{"movement_bit", PTZ_MOVE_LEFT, {}},
                      RequestCase{"stop_value", PTZ_STOP, {}},
                      RequestCase{"tour_stop_value", PTZ_TOUR_STOP, {}}),
    [](const auto& test_info) { return test_info.param.name; });

using LensTest = ModuleTest;

// The later movement frame shows what was remembered: 0x40 | 0x04 = 0x44. A tele bit left behind
// would add 0x20.
TEST_F(LensTest, WideReplacesTele) {
  bind();
  ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE), 0);
  ASSERT_EQ(module->set_control(PTZ_ZOOM_WIDE), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0); }),
            Commands{moving(0x44)});
}

TEST_F(LensTest, FocusAndIrisFramesCarryNoMovementOrZoom) {
  bind();
  ASSERT_EQ(module->set_control(PTZ_ZOOM_WIDE), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control(PTZ_FOCUS_FAR | PTZ_IRIS_OPEN), 0); }),
            (Commands{FOCUS_FAR, IRIS_OPEN}));
}

// Near wins over far only within a single request; separate calls each send their frame.
TEST_F(LensTest, OppositeFocusRequestsBothGoOut) {
  bind();
  EXPECT_EQ(sent_by([&] {
              EXPECT_EQ(module->set_control(PTZ_FOCUS_FAR), 0);
              EXPECT_EQ(module->set_control(PTZ_FOCUS_NEAR), 0);
            }),
            (Commands{FOCUS_FAR, FOCUS_NEAR}));
}

TEST_F(LensTest, ZoomStopEndsTheZoomAndKeepsTheMovement) {
  bind();
  ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control_stop(), 0); }), Commands{SPEED_STOP});
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control_stop(), -1); }), Commands{});
  // The byte is 0x04 rather than 0x24, so the stopped zoom no longer rides on movement frames.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0); }),
            Commands{moving(0x04)});
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), 0); }), Commands{SPEED_STOP});
}

// A recorded movement does not count as something for the zoom stop to end, hence -1 and no frame.
TEST_F(LensTest, ZoomStopWithOnlyAMovementSendsNothing) {
  bind();
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control_stop(), -1); }), Commands{});
}

TEST_F(LensTest, ZeroIsStopAll) {
  bind();
  ASSERT_EQ(module->tour_move(), 0);
  ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  static_cast<void>(port.take_bytes());
  // The tour started above accounts for the second command, which follows the stop.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control(0), 0); }), (Commands{STOP, TOUR}));
  EXPECT_EQ(module->set_move_stop(), -1);
  // The movement is forgotten, as the -1 above shows, but the zoom is not: up goes out as 0x20 |
  // 0x08 = 0x28.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_MOVE_UP), 0); }), Commands{moving(0x28)});
}

TEST_F(LensTest, ZoomStopReportsAFailedWrite) {
  bind();
  ASSERT_EQ(module->set_control(PTZ_ZOOM_WIDE), 0);
  // Faults are armed only after the zoom is recorded, so that the stop has a zoom to end and its
  // own write is the one to fail.
  watch_writes(port.fd());
  fail_writes_after(5, EIO);
  const CapturedStderr quiet;
  EXPECT_EQ(module->set_control_stop(), -1);
  // The zoom is forgotten even so.
  EXPECT_EQ(module->set_control_stop(), -1);
}

}  // namespace
}  // namespace vazedada::testing
