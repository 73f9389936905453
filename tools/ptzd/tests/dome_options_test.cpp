// The options that say how each dome behaves: its lens and its ways.
#include <gtest/gtest.h>

#include <stdexcept>

#include "options.hpp"

namespace {

TEST(LensOption, TakesWideAndTeleAndRefusesTheRest) {
  EXPECT_EQ(ptzd::parse_lens("60:3"), (ptzd::Lens{60.0, 3.0}));
  EXPECT_EQ(ptzd::parse_lens("92.5:4.2"), (ptzd::Lens{92.5, 4.2}));
  EXPECT_EQ(ptzd::parse_lens("40:40"), (ptzd::Lens{40.0, 40.0}));  // a fixed lens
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

  const auto one = ptzd::parse_dome_settings("wait=40");
  const vazedada::host::DomeSettings defaults;
  EXPECT_EQ(one.reply_wait.count(), 40);
  EXPECT_EQ(one.mute_retry, defaults.mute_retry);
  EXPECT_EQ(one.conventions, defaults.conventions);

  for (const char* bad : {"", "wait", "wait=", "wait=5", "wait=9000", "tilt=sideways", "tele=0",
                          "tele=70000", "speed=3", "wait=100,", "retry=-1"}) {
    EXPECT_THROW(ptzd::parse_dome_settings(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
