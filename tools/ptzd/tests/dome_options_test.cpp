// The options that say how each dome behaves: its lens and its ways.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ptzd/options.hpp"

namespace {

// Feeds option text straight to parse_lens and parse_dome_settings, checking the fields they
// return and that text they refuse throws std::invalid_argument.
TEST(LensOption, TakesWideAndTeleAndRefusesTheRest) {
  struct Case {
    const char* text;
    double wide;
    double tele;
  };
  for (const Case& c : {Case{"60:3", 60.0, 3.0}, Case{"92.5:4.2", 92.5, 4.2},
                        Case{"40:40", 40.0, 40.0}}) {  // the last a fixed lens
    const auto lens = ptzd::parse_lens(c.text);
    EXPECT_EQ(lens.wide_degrees, c.wide) << c.text;
    EXPECT_EQ(lens.tele_degrees, c.tele) << c.text;
  }
  // Wide may equal tele, as in 40:40 above, but may not be narrower, so 3:60 throws. A third
  // number is refused rather than ignored.
  for (const char* bad :
       {"", "60", "60:", ":3", "3:60", "60:0", "200:3", "60:3:1", "sixty:3", "nan:3", "60:-3"}) {
    EXPECT_THROW(ptzd::parse_lens(bad), std::invalid_argument) << bad;
  }
}

TEST(DomeOption, SetsEachWayNamedAndLeavesTheOthers) {
  const auto all = ptzd::parse_dome_settings("wait=150,retry=2000,tilt=up,tele=16384");
  EXPECT_EQ(all.reply_wait.count(), 150);
  EXPECT_EQ(all.mute_retry.count(), 2000);
  EXPECT_FALSE(all.conventions.tilt_down_positive);
  EXPECT_EQ(all.conventions.zoom_tele, 16384);

  // Compared with a default-constructed DomeSettings rather than literals, so this holds whatever
  // the defaults are.
  const auto one = ptzd::parse_dome_settings("wait=40");
  const vazedada::host::DomeSettings defaults;
  EXPECT_EQ(one.reply_wait.count(), 40);
  EXPECT_EQ(one.mute_retry, defaults.mute_retry);
  EXPECT_EQ(one.conventions, defaults.conventions);

  // The waits 5 and 9000 lie either side of the accepted 40 and 150. A trailing comma is refused
  // even after a good setting.
  for (const char* bad : {"", "wait", "wait=", "wait=5", "wait=9000", "tilt=sideways", "tele=0",
                          "tele=70000", "speed=3", "wait=100,", "retry=-1"}) {
    EXPECT_THROW(ptzd::parse_dome_settings(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
