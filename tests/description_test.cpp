// What the module tells the host about itself, the entry points with fixed
// answers, and the host's microsecond sleep.
#include <termios.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

using DescriptionTest = ModuleTest;

// Sets every byte, padding included, to 0xFF before the module fills the record, so whatever the
// module leaves alone stays recognisable: a skipped 32-bit word reads back as -1, a skipped
// character as 0xFF.
template <typename Record>
Record filled_with_ff() {
  Record record;
  std::memset(&record, 0xFF, sizeof record);
  return record;
}

TEST_F(DescriptionTest, ConfigurationHasItsEighteenWords) {
  auto config = filled_with_ff<ptz_module_config>();
  module->get_module_config(&config);
  std::array<std::int32_t, PTZ_MODULE_CONFIG_WORDS> words{};
  // Copying the record into an array lets one comparison cover all the words in order. The copy
  // takes its length from the record, so the record must not be larger than the array.
  std::memcpy(words.data(), &config, sizeof config);
  EXPECT_EQ(words, (std::array<std::int32_t, PTZ_MODULE_CONFIG_WORDS>{11, 48, 0, 4, 0, 1, 1, 0, 1,
                                                                      0, 0, 0, 0, 0, 0, 1, 0, 1}));
  // Words 0 and 1 are how the host should set up the line.
  EXPECT_EQ(config.termios_speed, B2400);
  EXPECT_EQ(config.termios_char_size, CS8);
}

TEST_F(DescriptionTest, InfoWritesOnlyItsThreeStrings) {
  auto info = filled_with_ff<ptz_module_info>();
  module->get_module_info(&info);
  EXPECT_STREQ(info.name, "P/T/Z Module");
  EXPECT_STREQ(info.version, "1.00");
  EXPECT_STREQ(info.vendor, "TALVO");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
  for (std::size_t at = 0; at < sizeof info; ++at) {
    // Each range is a string with its terminating null: 12 characters from offset 0 end at 12,
    // "1.00" from 50 ends at 54, and "TALVO" from 60 ends at 65. Padding a field out with zeros
    // would fail here.
    const bool written = at <= 12 || (at >= 50 && at <= 54) || (at >= 60 && at <= 65);
    if (!written) {
      EXPECT_EQ(bytes[at], 0xFF) << "byte " << at << " was overwritten";
    }
  }
}

TEST_F(DescriptionTest, NullRecordsAreIgnored) {
  module->get_module_config(nullptr);
  module->get_module_info(nullptr);
  SUCCEED();  // reaching here is the test
}

// None of the fixed entry points needs a link, sends a frame, or changes what
// later frames carry.
TEST_F(DescriptionTest, FixedEntryPointsGiveTheirAnswer) {
  const auto check = [&] {
    for (const int argument : {0, 1, -1, INT_MAX, INT_MIN}) {
      EXPECT_EQ(module->set_pan_speed(argument), 0);
      EXPECT_EQ(module->set_tilt_speed(argument), 0);
      for (const auto declined :
           {module->wiper, module->pump, module->fan, module->heater, module->power, module->light,
            module->alarm, module->set_bypass}) {
        EXPECT_EQ(declined(argument), -1);
      }
    }
  };
  // Run once before a port is bound and once after, since the answers must not depend on the link.
  check();
  bind();
  check();
  EXPECT_TRUE(port.take_bytes().empty());
  // The speed bytes are still 0x24 although the pan and tilt speed calls were just given values up
  // to INT_MAX.
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0); }),
            (Commands{{0x00, 0x04, 0x24, 0x24}}));
}

struct SleepCase {
  int usec;
  time_t seconds;
  long nanoseconds;
};

std::ostream& operator<<(std::ostream& out, const SleepCase& c) {
  return out << "delay_usec(" << c.usec << ")";
}

class DelayUsec : public ModuleTest, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(DelayUsec, SleepsThatLong) {
  record_sleeps();
  module->delay_usec(GetParam().usec);
  const auto sleeps = recorded_sleeps();
  ASSERT_EQ(sleeps.size(), 1U);
  EXPECT_EQ(sleeps[0].tv_sec, GetParam().seconds);
  EXPECT_EQ(sleeps[0].tv_nsec, GetParam().nanoseconds);
}

// Whole seconds are split off and the rest is multiplied by 1000: 1500001 gives 1 s and 500001 us,
// so 500001000 ns. Zero still makes one sleep request, of zero length, whereas a negative delay
// makes none.
INSTANTIATE_TEST_SUITE_P(Durations, DelayUsec,
                         ::testing::Values(SleepCase{1500001, 1, 500001000},
                                           SleepCase{999999, 0, 999999000},
                                           SleepCase{1000000, 1, 0}, SleepCase{1, 0, 1000},
                                           SleepCase{0, 0, 0},
                                           SleepCase{INT_MAX, 2147, 483647000}));

TEST_F(DescriptionTest, NegativeDelayDoesNotSleep) {
  record_sleeps();
  module->delay_usec(-1);
  module->delay_usec(INT_MIN);
  EXPECT_TRUE(recorded_sleeps().empty());
}

TEST_F(DescriptionTest, InterruptedDelaySaysSoAndReturns) {
  record_sleeps(EINTR);
  CapturedStderr stderr_text;
  errno = 0;
  module->delay_usec(250000);
  // Copied at once, because the checks below call library functions that may change errno.
  const int error = errno;
  EXPECT_EQ(stderr_text.text(), std::string("nanosleep: ") + std::strerror(EINTR) + "\n");
  EXPECT_EQ(error, EINTR) << std::strerror(error);  // kept across the message
  EXPECT_EQ(recorded_sleeps().size(), 1U);          // the time left is not slept
}

}  // namespace
}  // namespace vazedada::testing
