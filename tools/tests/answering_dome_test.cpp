// ptzcam as an answering dome, driven through the host kit with the built
// module: queries answered from the simulated camera, set positions
// reached at a finite speed, a mute address, and RS-485 mode refused on a
// line whose driver has none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/line.hpp"
#include "pelco/position.hpp"
#include "tests/support/camera_pty.hpp"
#include "tests/support/child.hpp"

namespace {

using vazedada::host::DomeSettings;
using vazedada::host::Line;
using vazedada::host::ModuleImage;
using namespace std::chrono_literals;

support::Child ptzcam(const std::vector<std::string>& args) {
  std::vector<std::string> command{PTZCAM_PATH};
  command.insert(command.end(), args.begin(), args.end());
  return support::Child(command);  // behind the emulator of a cross build
}

class AnsweringDome : public ::testing::Test {
 protected:
  void SetUp() override {
    auto image = ModuleImage::read(MODULE_PATH);
    ASSERT_TRUE(image) << image.error().message;
    auto line = Line::adopt(pty_.master(), "dome line", image.value());
    ASSERT_TRUE(line) << line.error().message;
    line_ = std::move(line.value());
    // Asked again at once while ptzcam starts up (under an emulator, slowly).
    DomeSettings settings;
    settings.reply_wait = 500ms;
    settings.mute_retry = 0ms;
    for (const int address : {1, 2}) {
      line_->set_dome(address, settings);
    }
  }
  // The dome's answer once it answers at all, within a generous time.
  std::optional<std::uint16_t> answer(int address, pelco::Axis axis) {
    for (int tries = 0; tries < 40; ++tries) {
      if (const auto word = line_->query(address, axis)) {
        return word.value();
      }
    }
    return std::nullopt;
  }

  support::CameraPty pty_;
  std::unique_ptr<Line> line_;
};

TEST_F(AnsweringDome, AnswersWhereItIsAndGoesToASetPosition) {
  auto dome = ptzcam({"--device", pty_.path(), "--answer", "--mute", "2", "--quiet"});
  const auto start = answer(1, pelco::Axis::pan);
  ASSERT_TRUE(start) << dome.err();
  EXPECT_EQ(*start, 0);
  ASSERT_TRUE(line_->set_position(1, pelco::Axis::pan, pelco::pan_word(123.45)));
  ASSERT_TRUE(line_->set_position(1, pelco::Axis::tilt, pelco::tilt_word(-10.0)));
  ASSERT_TRUE(line_->set_position(1, pelco::Axis::zoom, 32768));
  struct Case {
    pelco::Axis axis;
    std::uint16_t word;
  };
  const Case cases[] = {
      {pelco::Axis::pan, 12345}, {pelco::Axis::tilt, 1000}, {pelco::Axis::zoom, 32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(pelco::axis_name(c.axis));
    // It moves at a finite speed: asked until it has arrived.
    std::optional<std::uint16_t> word;
    for (int tries = 0; tries < 100 && word != c.word; ++tries) {
      word = answer(1, c.axis);
      if (word != c.word) {
        std::this_thread::sleep_for(50ms);
      }
    }
    ASSERT_TRUE(word);
    EXPECT_NEAR(*word, c.word, 1);
  }
  EXPECT_FALSE(line_->mute(1));
  const auto counted = line_->reply_counters();
  EXPECT_EQ(counted.noise_bytes, 0U);
  EXPECT_EQ(counted.cut + counted.damaged, 0U);
  EXPECT_EQ(counted.other_address, 0U);
}

TEST_F(AnsweringDome, MutedAddressAnswersNothing) {
  auto dome = ptzcam({"--device", pty_.path(), "--answer", "--mute", "2", "--quiet"});
  ASSERT_TRUE(answer(1, pelco::Axis::pan)) << dome.err();
  const auto asked = line_->query(2, pelco::Axis::pan);
  ASSERT_FALSE(asked);
  EXPECT_TRUE(line_->mute(2));
  EXPECT_FALSE(line_->mute(1));
}

// A query is a frame whose command 1 is zero: one with bits there (a
// standard frame's sense and camera bits) is no question to answer.
TEST_F(AnsweringDome, AnswersOnlyAQueryFrame) {
  auto dome = ptzcam({"--device", pty_.path(), "--answer", "--quiet"});
  ASSERT_TRUE(answer(1, pelco::Axis::pan)) << dome.err();
  const auto before = line_->reply_counters();
  // A tilt query but for command 1: any answer to it comes before the
  // pan reply and is a reply of the wrong kind.
  const auto not_a_query = pelco::make_frame(1, 0x88, 0x53, 0, 0);
  ASSERT_EQ(::write(pty_.master(), not_a_query.data(), not_a_query.size()),
            static_cast<ssize_t>(not_a_query.size()));
  ASSERT_TRUE(line_->query(1, pelco::Axis::pan));
  EXPECT_EQ(line_->reply_counters().unexpected, before.unexpected);
}

TEST_F(AnsweringDome, WithoutAnswerTheDomeIsMute) {
  auto dome = ptzcam({"--device", pty_.path(), "--quiet"});
  DomeSettings settings;
  settings.reply_wait = 300ms;
  line_->set_dome(1, settings);
  EXPECT_FALSE(line_->query(1, pelco::Axis::pan));
  EXPECT_TRUE(line_->mute(1));
}

TEST(AnsweringDomeRs485, APseudoTerminalHasNoRs485Mode) {
  support::CameraPty pty;
  auto dome = ptzcam({"--device", pty.path(), "--rs485", "--quiet"});
  EXPECT_EQ(dome.finish(), 1);
  EXPECT_NE(dome.err().find("no RS-485 mode"), std::string::npos) << dome.err();
}

}  // namespace
