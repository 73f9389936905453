// ONVIF's position and translation spaces against where they put a dome:
// tables of vectors with the pan, tilt and zoom each must give, and the
// ones each must refuse.
#include "ptzd/ptz_spaces.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ptzd;

// Far outside any angle the tables expect. It is only ever copied, never computed, so comparing it
// with == is exact.
constexpr double NONE = -1000.0;  // the axis stays as it is
constexpr const char* DEFAULT = "";

// What a result must hold. `below` counts degrees below level, so straight down is 90. A field
// left at its default demands that the axis be absent from the target, not merely that it goes
// unchecked: {180, 0} also says that zoom must not be touched.
struct Expected {
  double pan = NONE;
  double below = NONE;
  int zoom = -1;
};

void expect_target(const SpaceResult& result, const Expected& expected, double tolerance) {
  const auto* fault = std::get_if<SpaceFault>(&result);
  // The message reads through `fault` only when the assertion fails, which is just when it is not
  // null. ASSERT returns from this helper alone, so a table loop goes on to its next case.
  ASSERT_EQ(fault, nullptr) << fault->subcode << ": " << fault->message;
  const auto& target = std::get<DomeTarget>(result);
  if (expected.pan == NONE) {
    EXPECT_FALSE(target.pan);
  } else {
    ASSERT_TRUE(target.pan);
    EXPECT_NEAR(*target.pan, expected.pan, tolerance);
    EXPECT_GE(*target.pan, 0.0);
    // The range is half open: a full turn has to come out as 0, not 360.
    EXPECT_LT(*target.pan, 360.0);
  }
  if (expected.below == NONE) {
    EXPECT_FALSE(target.tilt_below);
  } else {
    ASSERT_TRUE(target.tilt_below);
    EXPECT_NEAR(*target.tilt_below, expected.below, tolerance);
  }
  if (expected.zoom < 0) {
    EXPECT_FALSE(target.zoom);
  } else {
    ASSERT_TRUE(target.zoom);
    // Zoom is in words and has its own tolerance of one, whatever the caller passes for the
    // angles, since half of 65535 falls between two words.
    EXPECT_NEAR(*target.zoom, expected.zoom, 1);
  }
}

// The zoom part stays empty, so the result may carry pan and tilt only; zoom() below does the
// reverse.
MoveVector pan_tilt(double x, double y, const char* space) {
  return {PanTiltVector{x, y, space}, {}};
}
MoveVector zoom(double x, const char* space) { return {{}, ZoomVector{x, space}}; }

struct AbsoluteCase {
  const char* what;
  MoveVector position;
  Expected expected;
};

TEST(PositionSpaces, AbsolutePositionsPutTheDomeWhereTheSpaceSays) {
  // Generic pan is (x + 1) * 180 taken round the circle: 0.5 gives 270, and 1 gives 360, which is
  // 0. Generic y runs from 0 at level to -1 straight down, so -1/9 is 10 below. The x of
  // -0.3141667 is rounded and gives 123.449994, well inside the tolerance of 1e-3. The degrees
  // space has another origin: its 0 is pan 0, where generic 0 is pan 180, and its negative half
  // wraps, so -90 is 270.
  const AbsoluteCase cases[] = {
      {"generic origin is pan 180 at level", pan_tilt(0, 0, DEFAULT), {180, 0}},
      {"generic (0.5, 0)", pan_tilt(0.5, 0, space::PAN_TILT_POSITION_GENERIC), {270, 0}},
      {"generic -1 is pan 0", pan_tilt(-1, 0, DEFAULT), {0, 0}},
      {"generic 1 wraps to pan 0", pan_tilt(1, 0, DEFAULT), {0, 0}},
      {"generic y -1 looks straight down", pan_tilt(0, -1, DEFAULT), {180, 90}},
      {"generic y -1/9 is 10 below", pan_tilt(-0.3141667, -1.0 / 9, DEFAULT), {123.45, 10}},
      {"degrees (35, -20)", pan_tilt(35, -20, space::PAN_TILT_POSITION_DEGREES), {35, 20}},
      {"degrees -90 is pan 270", pan_tilt(-90, 0, space::PAN_TILT_POSITION_DEGREES), {270, 0}},
      {"degrees -180 and 180 are one place",
       pan_tilt(-180, -90, space::PAN_TILT_POSITION_DEGREES),
       {180, 90}},
      {"a float a hair past a bound is the bound",
       pan_tilt(1.0000001, -1.0000001, DEFAULT),
       {0, 90}},
      {"zoom 0.5 is about half the word", zoom(0.5, DEFAULT), {NONE, NONE, 32768}},
      {"zoom 1 is tele", zoom(1, space::ZOOM_POSITION_GENERIC), {NONE, NONE, 65535}},
      {"zoom 0 is wide", zoom(0, DEFAULT), {NONE, NONE, 0}},
      {"both together", {PanTiltVector{0.5, 0, ""}, ZoomVector{0.5, ""}}, {270, 0, 32768}},
      {"nothing moves nothing", {}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    expect_target(absolute_target(test.position, {}), test.expected, 1e-3);
  }
}

struct RefusedCase {
  const char* what;
  MoveVector vector;
  const char* subcode;
};

TEST(PositionSpaces, AbsolutePositionsOutOfRangeAreRefusedNotClamped) {
  // Every ordered comparison with NaN is false, so a range check written as "below min or above
  // max" would let it through; the case guards against that.
  const double nan = std::nan("");
  // These bounds are passed by far more than the hair of 1e-7 that the accepted table allows. A
  // wrong space has a subcode of its own, even when the numbers would fit, as with (0, 0) in a
  // translation space.
  const RefusedCase cases[] = {
      {"generic pan beyond 1", pan_tilt(1.2, 0, DEFAULT), "ter:InvalidPosition"},
      {"generic tilt above level", pan_tilt(0, 0.1, DEFAULT), "ter:InvalidPosition"},
      {"generic tilt past straight down", pan_tilt(0, -1.1, DEFAULT), "ter:InvalidPosition"},
      {"pan that is not a number", pan_tilt(nan, 0, DEFAULT), "ter:InvalidPosition"},
      {"infinite tilt", pan_tilt(0, -INFINITY, DEFAULT), "ter:InvalidPosition"},
      {"degrees pan beyond 180", pan_tilt(190, 0, space::PAN_TILT_POSITION_DEGREES),
       "ter:InvalidPosition"},
      {"degrees tilt above level", pan_tilt(0, 5, space::PAN_TILT_POSITION_DEGREES),
       "ter:InvalidPosition"},
      {"zoom below wide", zoom(-0.1, DEFAULT), "ter:InvalidPosition"},
      {"zoom beyond tele", zoom(1.5, DEFAULT), "ter:InvalidPosition"},
      {"a translation space", pan_tilt(0, 0, space::PAN_TILT_TRANSLATION_GENERIC),
       "ter:SpaceNotSupported"},
      {"a space of no one's", pan_tilt(0, 0, "urn:elsewhere"), "ter:SpaceNotSupported"},
      {"a pan/tilt space for zoom", zoom(0.5, space::PAN_TILT_POSITION_GENERIC),
       "ter:SpaceNotSupported"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto result = absolute_target(test.vector, {});
    const auto* fault = std::get_if<SpaceFault>(&result);
    // Fatal, because the lines after it read through the pointer.
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(fault->subcode, test.subcode);
    EXPECT_FALSE(fault->message.empty());
  }
}

TEST(PositionSpaces, ADomeThatLooksAboveLevelTakesThoseTilts) {
  // The range is in degrees below level, so -10 means that this dome can look 10 above it. The
  // default geometry refuses such tilts, as the table above shows with y 0.1.
  const DomeGeometry dome{{}, TiltRange{-10, 90}};
  expect_target(absolute_target(pan_tilt(0, 10.0 / 90, DEFAULT), dome), {180, -10}, 1e-3);
  expect_target(absolute_target(pan_tilt(0, 10, space::PAN_TILT_POSITION_DEGREES), dome), {0, -10},
                1e-3);
  // 0.2 * 90 is 18 degrees above level, past the 10 this dome has.
  const auto beyond = absolute_target(pan_tilt(0, 0.2, DEFAULT), dome);
  EXPECT_TRUE(std::holds_alternative<SpaceFault>(beyond));
}

struct RelativeCase {
  const char* what;
  DomePosition from;
  MoveVector translation;
  Expected expected;
};

TEST(TranslationSpaces, TranslationsMoveFromTheCurrentPosition) {
  const DomePosition level{100, 0, 0};
  const DomePosition low{100, 45, 32768};
  // A generic translation of 1 is 180 degrees of pan or 90 of tilt, with positive y upwards: 0.25
  // from 45 below gives 45 - 22.5 = 22.5. Pan goes round, so 100 - 135 = -35 becomes 325. Tilt and
  // zoom stop at their ends instead: 45 + 80 = 125 becomes 90, and 32768 plus 0.9 of the range
  // becomes 65535. A zero translation still names its axes, with the current position as target,
  // and is not the same as an empty one.
  const RelativeCase cases[] = {
      {"generic 0.1 right is 18 degrees",
       level,
       pan_tilt(0.1, 0, space::PAN_TILT_TRANSLATION_GENERIC),
       {118, 0}},
      {"generic up from 45 below",
       low,
       pan_tilt(0, 0.25, space::PAN_TILT_TRANSLATION_GENERIC),
       {100, 22.5}},
      {"generic left past 0 goes round",
       level,
       pan_tilt(-0.75, 0, space::PAN_TILT_TRANSLATION_GENERIC),
       {325, 0}},
      {"generic up past level stops at level",
       low,
       pan_tilt(0, 1, space::PAN_TILT_TRANSLATION_GENERIC),
       {100, 0}},
      {"degrees right past 360 goes round",
       DomePosition{350, 10, 0},
       pan_tilt(20, 0, space::PAN_TILT_TRANSLATION_DEGREES),
       {10, 10}},
      {"degrees down past straight down stops there",
       low,
       pan_tilt(0, -80, space::PAN_TILT_TRANSLATION_DEGREES),
       {100, 90}},
      {"a whole turn is where it was",
       level,
       pan_tilt(360, 0, space::PAN_TILT_TRANSLATION_DEGREES),
       {100, 0}},
      {"zero stops where the dome is",
       low,
       {PanTiltVector{0, 0, ""}, ZoomVector{0, ""}},
       {100, 45, 32768}},
      {"zoom half in from wide", level, zoom(0.5, DEFAULT), {NONE, NONE, 32768}},
      {"zoom out past wide stops at wide", low, zoom(-1, DEFAULT), {NONE, NONE, 0}},
      {"zoom in past tele stops at tele",
       low,
       zoom(0.9, space::ZOOM_TRANSLATION_GENERIC),
       {NONE, NONE, 65535}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    expect_target(relative_target(test.translation, test.from, {}), test.expected, 1e-3);
  }
}

TEST(TranslationSpaces, TranslationsOutOfTheirSpaceAreRefused) {
  // Here the vector itself is outside its space, which is refused; a valid vector that merely
  // leads past an end is clamped, as in the table above. A pan of 360 degrees is still taken
  // there, 400 is not.
  const RefusedCase cases[] = {
      {"generic pan beyond 1", pan_tilt(1.5, 0, space::PAN_TILT_TRANSLATION_GENERIC),
       "ter:InvalidTranslation"},
      {"generic tilt beyond 1", pan_tilt(0, -1.5, space::PAN_TILT_TRANSLATION_GENERIC),
       "ter:InvalidTranslation"},
      {"degrees pan beyond a turn", pan_tilt(400, 0, space::PAN_TILT_TRANSLATION_DEGREES),
       "ter:InvalidTranslation"},
      {"degrees tilt beyond the range", pan_tilt(0, 100, space::PAN_TILT_TRANSLATION_DEGREES),
       "ter:InvalidTranslation"},
      {"an infinite point in the picture", pan_tilt(INFINITY, 0, DEFAULT),
       "ter:InvalidTranslation"},
      {"zoom beyond 1", zoom(1.5, DEFAULT), "ter:InvalidTranslation"},
      {"a position space", pan_tilt(0, 0, space::PAN_TILT_POSITION_GENERIC),
       "ter:SpaceNotSupported"},
      {"zoom in a position space", zoom(0, space::ZOOM_POSITION_GENERIC), "ter:SpaceNotSupported"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto result = relative_target(test.vector, {100, 10, 0}, {});
    const auto* fault = std::get_if<SpaceFault>(&result);
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(fault->subcode, test.subcode);
  }
}

TEST(LensFieldOfView, FollowsTheFocalLengthBetweenWideAndTele) {
  const Lens lens{};  // 60 to 3 degrees
  EXPECT_NEAR(horizontal_fov(lens, 0), 60.0, 1e-9);
  EXPECT_NEAR(horizontal_fov(lens, ZOOM_WORD_TELE), 3.0, 1e-9);
  // Half way in focal length: tan(fov / 2) is the harmonic mean's half.
  const double wide = 1 / std::tan(30.0 * M_PI / 180);
  const double tele = 1 / std::tan(1.5 * M_PI / 180);
  const double half = 2 * std::atan(1 / ((wide + tele) / 2)) * 180 / M_PI;
  EXPECT_NEAR(horizontal_fov(lens, 32768), half, 0.01);
  EXPECT_LT(horizontal_fov(lens, 32768), 10.0);  // far nearer tele than a lerp of degrees
  // Just above the 60 degrees of the wide end, so the first comparison holds too.
  double previous = 61;
  // The counter is an int because a 16-bit one would wrap to 0 and never pass 65535. The last word
  // tried is 61440.
  for (int word = 0; word <= 65535; word += 4096) {
    const double fov = horizontal_fov(lens, static_cast<std::uint16_t>(word));
    EXPECT_LT(fov, previous);
    previous = fov;
  }
  // A 16:9 picture: tan(v / 2) = 9/16 tan(h / 2).
  EXPECT_NEAR(std::tan(vertical_fov(lens, 0) / 2 * M_PI / 180), 9.0 / 16 * std::tan(M_PI / 6),
              1e-9);
}

// A point in the picture, with x and y from -1 to 1 at its edges, and where the dome must end:
// `pan_turn` is relative to `from` and may be negative, while `below` is the final tilt itself.
struct FovCase {
  const char* what;
  DomePosition from;
  double x, y;
  double pan_turn;  // degrees right
  double below;
};

TEST(TranslationSpaces, APointInThePictureIsCentred) {
  const double tan_h = std::tan(M_PI / 6);  // 60 degrees wide
  const double tan_v = tan_h * 9 / 16;
  const double to_degrees = 180 / M_PI;
  // Offsets scale the tangent, not the angle: 0.2 right is atan(0.2 * 0.577), about 6.59 degrees
  // and not 0.2 * 30 = 6. The top edge lies atan(0.325), about 17.99 degrees, above the centre, so
  // from 45 below it is at 27.01. The bottom edge seen from 80 below would be at 97.99; the dome
  // gets there by half a turn and 180 - 97.99 = 82.01 below.
  const FovCase cases[] = {
      {"the centre stays", {100, 10, 0}, 0, 0, 0, 10},
      {"0.2 right at level", {100, 0, 0}, 0.2, 0, std::atan(0.2 * tan_h) * to_degrees, 0},
      {"the right edge at level is half the view", {100, 0, 0}, 1, 0, 30, 0},
      {"the left edge past 0 goes round", {10, 0, 0}, -1, 0, -30, 0},
      {"the top edge at 45 below", {100, 45, 0}, 0, 1, 0, 45 - std::atan(tan_v) * to_degrees},
      // Past straight down the point is seen by turning round.
      {"the bottom edge past straight down",
       {100, 80, 0},
       0,
       -1,
       180,
       180 - 80 - std::atan(tan_v) * to_degrees},
      {"the top edge past level stops at level", {100, 5, 0}, 0, 1, 0, 0},
      {"tele turns far less", {100, 0, 65535}, 1, 0, 1.5, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto result =
        relative_target(pan_tilt(test.x, test.y, space::PAN_TILT_TRANSLATION_FOV), test.from, {});
    // fmod keeps the sign of its first argument, so a turn is added first: 10 - 30 gives 340, not
    // -20.
    const double pan = std::fmod(test.from.pan + test.pan_turn + 360, 360);
    expect_target(result, {pan, test.below}, 0.01);
  }
}

TEST(TranslationSpaces, TheFovSpaceIsTheDefaultAndTurnsAFewDegreesAtWideAngle) {
  // 0.2 of the picture right at wide angle, 10 below: a small turn right.
  const auto result = relative_target(pan_tilt(0.2, 0, DEFAULT), {123.45, 10, 0}, {});
  const auto& target = std::get<DomeTarget>(result);
  // At 10 below, the point lies 0.1155 to the right for cos(10) = 0.985 ahead, so the turn is
  // about 6.69 degrees, slightly more than the 6.59 at level.
  const double turn = *target.pan - 123.45;
  EXPECT_GT(turn, 6.0);
  EXPECT_LT(turn, 7.5);
  // Off the picture's horizontal middle while looking down, the point is
  // also a little below the centre's tilt: the dome tilts a hair further.
  EXPECT_GT(*target.tilt_below, 9.9);
  EXPECT_LT(*target.tilt_below, 10.5);
}

TEST(TranslationSpaces, StraightDownAPointToTheRightTurnsAQuarter) {
  // Looking straight down from pan 0, nothing of the view's axis points ahead, so the right edge
  // is due right, at pan 90. It lies half of the 60-degree view off the axis, which leaves 90 - 30
  // = 60 below.
  const auto result =
      relative_target(pan_tilt(1, 0, space::PAN_TILT_TRANSLATION_FOV), {0, 90, 0}, {});
  expect_target(result, {90, 60}, 0.01);
}

TEST(SpaceListings, EachSpaceStatesTheRangeItTakes) {
  // The order of the list matters to these checks: generic comes first, degrees second, and the
  // picture's own space is last among the relative ones.
  const auto listed = position_spaces(TiltRange{});
  ASSERT_EQ(listed.absolute_pan_tilt.size(), 2U);
  EXPECT_STREQ(listed.absolute_pan_tilt[0].uri, space::PAN_TILT_POSITION_GENERIC);
  EXPECT_EQ(listed.absolute_pan_tilt[0].y->min, -1.0);
  EXPECT_EQ(listed.absolute_pan_tilt[0].y->max, 0.0);
  EXPECT_EQ(listed.absolute_pan_tilt[1].y->min, -90.0);
  // Each listed bound is accepted; just past it is not (the FOV space's
  // bounds are infinite and have nothing past them).
  for (const auto& space : listed.absolute_pan_tilt) {
    SCOPED_TRACE(space.uri);
    for (const double x : {space.x.min, space.x.max}) {
      for (const double y : {space.y->min, space.y->max}) {
        EXPECT_TRUE(
            std::holds_alternative<DomeTarget>(absolute_target(pan_tilt(x, y, space.uri), {})));
      }
    }
    // One axis at a time goes past its bound while the other stays on its own, so a refusal can
    // only come from the one being tried.
    EXPECT_TRUE(std::holds_alternative<SpaceFault>(
        absolute_target(pan_tilt(space.x.max + 0.01, space.y->max, space.uri), {})));
    EXPECT_TRUE(std::holds_alternative<SpaceFault>(
        absolute_target(pan_tilt(space.x.min, space.y->min - 0.01, space.uri), {})));
  }
  for (const auto& space : listed.relative_pan_tilt) {
    SCOPED_TRACE(space.uri);
    for (const double x : {space.x.min, space.x.max}) {
      const bool finite = std::isfinite(x);
      // One check serves both kinds of space: a finite bound must be accepted, and an infinite
      // one, though listed, must be refused as a value.
      EXPECT_EQ(std::holds_alternative<DomeTarget>(
                    relative_target(pan_tilt(x, space.y->max, space.uri), {0, 45, 0}, {})),
                finite);
    }
  }
  EXPECT_STREQ(listed.relative_pan_tilt.back().uri, space::PAN_TILT_TRANSLATION_FOV);
  EXPECT_TRUE(std::isinf(listed.relative_pan_tilt.back().x.max));
  ASSERT_EQ(listed.absolute_zoom.size(), 1U);
  EXPECT_EQ(listed.absolute_zoom[0].x.max, 1.0);
  ASSERT_EQ(listed.relative_zoom.size(), 1U);
  EXPECT_EQ(listed.relative_zoom[0].x.min, -1.0);
}

TEST(SpaceListings, GenericPositionIsTheDomePositionScaled) {
  const auto generic = generic_position({123.45, 10, 32768});
  EXPECT_NEAR(generic.x, 123.45 / 180 - 1, 1e-12);
  EXPECT_NEAR(generic.y, -10.0 / 90, 1e-12);
  // 32768 / 65535 is 0.5000076, hence the wider tolerance than for the angles.
  EXPECT_NEAR(generic.zoom, 0.5, 1e-4);
  // And back through the absolute space to the same place.
  expect_target(
      absolute_target({PanTiltVector{generic.x, generic.y, ""}, ZoomVector{generic.zoom, ""}}, {}),
      {123.45, 10, 32768}, 1e-9);
}

}  // namespace
