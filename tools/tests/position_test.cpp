// The position frames' words: pan, tilt and zoom as domes count them.
#include <gtest/gtest.h>

#include <algorithm>

#include "pelco/camera_model.hpp"
#include "pelco/decoder.hpp"
#include "pelco/json_fields.hpp"
#include "pelco/position.hpp"

namespace {

// An angle and the word it is sent as, in hundredths of a degree.
struct AngleCase {
  double degrees;
  std::uint16_t word;
};

TEST(PositionWords, PanInHundredthsWrappedIntoOneTurn) {
  // Whole turns are dropped first: 720.5 is two turns and half a degree, so 50; -90 is 270, so
  // 27000. A full 360 gives 0, never 36000.
  const AngleCase cases[] = {{0.0, 0},       {123.45, 12345}, {359.99, 35999}, {360.0, 0},
                             {-90.0, 27000}, {720.5, 50},     {270.0, 27000}};
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(pelco::pan_word(c.degrees), c.word);
  }
  EXPECT_DOUBLE_EQ(pelco::pan_degrees(12345), 123.45);
}

TEST(PositionWords, TiltBelowLevelCountsUpAboveLevelCountsBackFromATurn) {
  // A dome that counts tilt upwards from level, with the full zoom range; the `{}` cases below use
  // the default, which counts downwards.
  const pelco::DomeConventions up_positive{false, 65535};
  struct Case {
    double degrees_up;
    pelco::DomeConventions dome;
    std::uint16_t word;
  };
  // By default 10 degrees below level is 1000 and 10 above is 36000 - 1000 = 35000; up_positive
  // swaps the two. Angles past straight down are held there, so -120 gives 9000 like -90.
  const Case cases[] = {
      {-10.0, {}, 1000},  {10.0, {}, 35000},         {-90.0, {}, 9000},           {0.0, {}, 0},
      {-120.0, {}, 9000}, {10.0, up_positive, 1000}, {-10.0, up_positive, 35000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees_up);
    EXPECT_EQ(pelco::tilt_word(c.degrees_up, c.dome), c.word);
    // The way back is compared with the clamped angle, since the word for -120 can only be read as
    // -90.
    EXPECT_NEAR(pelco::tilt_degrees(c.word, c.dome), std::clamp(c.degrees_up, -90.0, 90.0), 1e-9);
  }
}

TEST(PositionWords, ZoomFromWideToTheDomesTele) {
  // Half of 65535 is 32767.5, which rounds up. Fractions outside 0 to 1 are held at the ends.
  EXPECT_EQ(pelco::zoom_word(0.5), 32768);
  EXPECT_EQ(pelco::zoom_word(1.5), 65535);
  EXPECT_EQ(pelco::zoom_word(-1.0), 0);
  // This dome reaches full tele at 16384, so 8192 is half way, and a word beyond its tele still
  // reads as 1.0.
  const pelco::DomeConventions short_zoom{true, 16384};
  EXPECT_EQ(pelco::zoom_word(1.0, short_zoom), 16384);
  EXPECT_DOUBLE_EQ(pelco::zoom_fraction(8192, short_zoom), 0.5);
  EXPECT_DOUBLE_EQ(pelco::zoom_fraction(65535, short_zoom), 1.0);
}

// The three codes of an axis are checked in both directions, from axis to code and back. Each
// query is its set code plus 6 and each reply is its query plus 8.
TEST(PositionCommands, EachAxisHasItsSetQueryAndReplyCodes) {
  struct Case {
    pelco::Axis axis;
    std::uint8_t set, query, reply;
  };
  const Case cases[] = {{pelco::Axis::pan, 0x4B, 0x51, 0x59},
                        {pelco::Axis::tilt, 0x4D, 0x53, 0x5B},
                        {pelco::Axis::zoom, 0x4F, 0x55, 0x5D}};
  for (const Case& c : cases) {
    SCOPED_TRACE(pelco::axis_name(c.axis));
    EXPECT_EQ(pelco::set_command(c.axis), c.set);
    EXPECT_EQ(pelco::query_command(c.axis), c.query);
    EXPECT_EQ(pelco::reply_command(c.axis), c.reply);
    EXPECT_EQ(pelco::set_axis(c.set), c.axis);
    EXPECT_EQ(pelco::query_axis(c.query), c.axis);
    EXPECT_EQ(pelco::reply_axis(c.reply), c.axis);
  }
  // Codes beside or between the position codes, and the preset call 0x07, belong to no axis; 0x57
  // and 0x5F lie just outside the reply codes.
  for (const int other : {0x49, 0x4C, 0x57, 0x5F, 0x07}) {
    EXPECT_FALSE(pelco::reply_axis(static_cast<std::uint8_t>(other)));
    EXPECT_FALSE(pelco::query_axis(static_cast<std::uint8_t>(other)));
  }
  // A reply needs its code in command 2 and zero in command 1: the same 0x59 with 0x10 there is
  // not one, nor is a query.
  EXPECT_TRUE(pelco::is_reply(pelco::make_frame(1, 0, 0x59, 1, 2)));
  EXPECT_FALSE(pelco::is_reply(pelco::make_frame(1, 0x10, 0x59, 1, 2)));
  EXPECT_FALSE(pelco::is_reply(pelco::make_frame(1, 0, 0x51, 0, 0)));
}

}  // namespace

namespace {

// A query normally carries zero data; in the last case the stray 7 must be shown in the words, not
// dropped.
TEST(PositionFrames, DecodedInWordsAndJson) {
  struct Case {
    pelco::FrameBytes frame;
    const char* words;
  };
  const Case cases[] = {
      {pelco::position_frame(1, 0x4B, 27000), "set pan position 27000"},
      {pelco::position_frame(1, 0x4D, 35000), "set tilt position 35000"},
      {pelco::position_frame(1, 0x4F, 32768), "set zoom position 32768"},
      {pelco::position_frame(1, 0x51, 0), "query pan position"},
      {pelco::position_frame(1, 0x53, 0), "query tilt position"},
      {pelco::position_frame(1, 0x55, 0), "query zoom position"},
      {pelco::position_frame(1, 0x59, 12345), "pan position reply 12345"},
      {pelco::position_frame(1, 0x5B, 1000), "tilt position reply 1000"},
      {pelco::position_frame(1, 0x5D, 65535), "zoom position reply 65535"},
      {pelco::position_frame(1, 0x51, 7), "query pan position (data 2 0x07)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const pelco::Decoded decoded = pelco::decode(c.frame);
    EXPECT_EQ(pelco::description(decoded), c.words);
    // put_json_command gets only a pointer and returns the length written, so the buffer must be
    // large enough for the whole command.
    std::array<char, 1024> json{};
    const std::string text(json.data(), pelco::put_json_command(json.data(), decoded));
    // Byte 3 is command 2. The JSON must have the word exactly when carries_word says that this
    // command has one.
    const bool word = pelco::carries_word(c.frame[3]);
    EXPECT_EQ(
        text.find("\"word\":" + std::to_string(pelco::data_word(c.frame))) != std::string::npos,
        word)
        << text;
  }
}

// A camera sent to a position gets there at its top speed, not at once.
TEST(PositionCamera, GoesToASetPositionAtItsTopSpeed) {
  pelco::CameraModel camera;
  camera.apply(pelco::decode(pelco::position_frame(1, 0x4B, pelco::pan_word(90.0))), 0.0);
  camera.apply(pelco::decode(pelco::position_frame(1, 0x4D, pelco::tilt_word(-10.0))), 0.0);
  camera.apply(pelco::decode(pelco::position_frame(1, 0x4F, 32768)), 0.0);
  EXPECT_TRUE(camera.state().targets.any());
  // The time the pan needs for 45 of its 90 degrees at top speed.
  const double half_way = 45.0 / pelco::position_pan_rate();
  camera.advance(half_way);
  EXPECT_NEAR(camera.state().position.pan, 45.0, 1e-6);
  camera.advance(10.0);
  EXPECT_NEAR(camera.state().position.pan, 90.0, 1e-9);
  EXPECT_NEAR(camera.state().position.tilt, -10.0, 1e-9);
  // Zoom is kept in percent: 32768 of 65535 is slightly over 50, hence the wider tolerance.
  EXPECT_NEAR(camera.state().position.zoom, 50.0, 0.01);
  EXPECT_FALSE(camera.state().targets.any());
}

// From 0 to 350 is 10 degrees backwards, so after 5 degrees of travel the pan stands at 355; the
// long way would have it at 5.
TEST(PositionCamera, PanTakesTheShortWayRound) {
  pelco::CameraModel camera;
  camera.apply(pelco::decode(pelco::position_frame(1, 0x4B, pelco::pan_word(350.0))), 0.0);
  camera.advance(5.0 / pelco::position_pan_rate());
  EXPECT_NEAR(camera.state().position.pan, 355.0, 1e-6);
}

// Preset 1 is stored first, so that the later call has somewhere to go. All frames come at time
// 0.0, so a pan target that is gone was dropped by the last frame, not reached.
TEST(PositionCamera, MovementTakesOverAStopDoesNot) {
  struct Case {
    const char* name;
    pelco::FrameBytes after;
    bool still_going;
  };
  const Case cases[] = {
      {"stop", pelco::make_frame(1, 0, 0, 0, 0), true},
      {"pan left", pelco::make_frame(1, 0, 0x04, 0x20, 0), false},
      {"go to preset", pelco::make_frame(1, 0, 0x07, 0, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pelco::CameraModel camera;
    camera.apply(pelco::decode(pelco::make_frame(1, 0, 0x03, 0, 1)), 0.0);
    camera.apply(pelco::decode(pelco::position_frame(1, 0x4B, 9000)), 0.0);
    camera.apply(pelco::decode(c.after), 0.0);
    EXPECT_EQ(camera.state().targets.pan.has_value(), c.still_going);
  }
}

// A reply reports a position and commands none: the model takes it over at once, without time
// passing, and sets no target.
TEST(PositionCamera, ADomesReplyShowsWhereItIs) {
  pelco::CameraModel camera;
  camera.apply(pelco::decode(pelco::position_frame(1, 0x59, 12345)), 0.0);
  camera.apply(pelco::decode(pelco::position_frame(1, 0x5B, 1000)), 0.0);
  EXPECT_DOUBLE_EQ(camera.state().position.pan, 123.45);
  EXPECT_DOUBLE_EQ(camera.state().position.tilt, -10.0);
  EXPECT_FALSE(camera.state().targets.any());
}

}  // namespace
