// The position frames' words: pan, tilt and zoom as domes count them.
#include <gtest/gtest.h>

#include <algorithm>

#include "position.hpp"

namespace {

struct AngleCase {
  double degrees;
  std::uint16_t word;
};

TEST(PositionWords, PanInHundredthsWrappedIntoOneTurn) {
  const AngleCase cases[] = {{0.0, 0},       {123.45, 12345}, {359.99, 35999}, {360.0, 0},
                             {-90.0, 27000}, {720.5, 50},     {270.0, 27000}};
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(pelco::pan_word(c.degrees), c.word);
  }
  EXPECT_DOUBLE_EQ(pelco::pan_degrees(12345), 123.45);
}

TEST(PositionWords, TiltBelowLevelCountsUpAboveLevelCountsBackFromATurn) {
  const pelco::DomeConventions up_positive{false, 65535};
  struct Case {
    double degrees_up;
    pelco::DomeConventions dome;
    std::uint16_t word;
  };
  const Case cases[] = {
      {-10.0, {}, 1000},  {10.0, {}, 35000},         {-90.0, {}, 9000},           {0.0, {}, 0},
      {-120.0, {}, 9000}, {10.0, up_positive, 1000}, {-10.0, up_positive, 35000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees_up);
    EXPECT_EQ(pelco::tilt_word(c.degrees_up, c.dome), c.word);
    EXPECT_NEAR(pelco::tilt_degrees(c.word, c.dome), std::clamp(c.degrees_up, -90.0, 90.0), 1e-9);
  }
}

TEST(PositionWords, ZoomFromWideToTheDomesTele) {
  EXPECT_EQ(pelco::zoom_word(0.5), 32768);
  EXPECT_EQ(pelco::zoom_word(1.5), 65535);
  EXPECT_EQ(pelco::zoom_word(-1.0), 0);
  const pelco::DomeConventions short_zoom{true, 16384};
  EXPECT_EQ(pelco::zoom_word(1.0, short_zoom), 16384);
  EXPECT_DOUBLE_EQ(pelco::zoom_fraction(8192, short_zoom), 0.5);
  EXPECT_DOUBLE_EQ(pelco::zoom_fraction(65535, short_zoom), 1.0);
}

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
  for (const int other : {0x49, 0x4C, 0x57, 0x5F, 0x07}) {
    EXPECT_FALSE(pelco::reply_axis(static_cast<std::uint8_t>(other)));
    EXPECT_FALSE(pelco::query_axis(static_cast<std::uint8_t>(other)));
  }
  EXPECT_TRUE(pelco::is_reply(pelco::make_frame(1, 0, 0x59, 1, 2)));
  EXPECT_FALSE(pelco::is_reply(pelco::make_frame(1, 0x10, 0x59, 1, 2)));
  EXPECT_FALSE(pelco::is_reply(pelco::make_frame(1, 0, 0x51, 0, 0)));
}

}  // namespace
