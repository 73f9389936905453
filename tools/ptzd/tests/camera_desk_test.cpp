// The camera desk on a recording line: stops at start and after a reopen, the
// dead-man timer, a stalled line, a lost one and the stops on the way out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "ptzd/tests/camera_desk_fixture.hpp"

namespace ptzd_test {
namespace {

TEST_F(CameraDeskTest, AMoveThatRunsOutIsStoppedByItself) {
  auto& desk = start();
  ASSERT_TRUE(desk.drive(2, pan(1, 200ms)));
  EXPECT_EQ(desk.status(2).drive.pan, 1);
  const auto from = wire_->sent().size();
  ASSERT_TRUE(wire_->until([&](const auto& sent) {
    return sent.size() > from && sent.back().full_stop(2);
  })) << "the dead-man timer sent no stop";
  EXPECT_TRUE(eventually([&] { return !desk.status(2).drive.any(); }));
  // A stop of the pan leaves the zoom its own deadline, not a new one.
  auto both = pan(1, 300ms);
  both.zoom = 1;
  ASSERT_TRUE(desk.drive(3, both));
  ASSERT_TRUE(desk.stop(3, true, false));
  const auto after = wire_->sent().size();
  EXPECT_TRUE(wire_->until(
      [&](const auto& sent) { return sent.size() > after && sent.back().full_stop(3); }, 5s))
      << "the zoom ran on past its time";
}

TEST_F(CameraDeskTest, AStalledLineFaultsAtOnceAndStopsWhatMovedWhenItMovesAgain) {
  auto& desk = start();
  ASSERT_TRUE(desk.drive(2, pan(1)));  // moving when the line stalls
  wire_->block();
  Outcome stuck;
  ends_within(10s, [&] { stuck = desk.drive(1, pan(1)); });
  EXPECT_EQ(stuck.kind, Outcome::line_fault);
  EXPECT_NE(stuck.message.find("stalled"), std::string::npos) << stuck.message;
  ASSERT_TRUE(wire_->until_stuck());

  // Now everything answers at once: reads with what they know, commands
  // with the line's fault.
  ends_within(10s, [&] {
    const auto status = desk.status(2);
    EXPECT_FALSE(status.line_up);
    EXPECT_NE(status.line_fault.find("stalled"), std::string::npos) << status.line_fault;
    EXPECT_TRUE(desk.presets(2).empty());
    for (const auto& outcome : {desk.drive(2, pan(-1)), desk.stop(3, true, true),
                                desk.goto_preset(2, 1), desk.aux(2, 1, true)}) {
      EXPECT_EQ(outcome.kind, Outcome::line_fault);
      EXPECT_NE(outcome.message.find("stalled"), std::string::npos) << outcome.message;
    }
  });

  const auto from = wire_->sent().size();
  wire_->release();
  // The move that was stuck went out at last; it is stopped, and so is the
  // camera whose stop was asked meanwhile. The move asked meanwhile is not
  // sent late.
  ASSERT_TRUE(wire_->until([&](const auto& sent) {
    return stopped_everyone(sent, from, {1, 2, 3});
  })) << wire_->sent().size();
  const auto all = wire_->sent();
  for (auto at = from; at < all.size(); ++at) {
    EXPECT_FALSE(all[at].is(2, Kind::drive)) << "a move sent after the stall";
  }
  EXPECT_TRUE(desk.status(2).line_up);
  EXPECT_TRUE(desk.drive(2, pan(-1)));
}

TEST_F(CameraDeskTest, ALostLineIsReopenedAndEveryCameraStopped) {
  auto& desk = start();
  ASSERT_TRUE(desk.drive(1, pan(1)));
  wire_->unplug();
  const auto lost = desk.drive(2, pan(1));
  EXPECT_EQ(lost.kind, Outcome::line_fault);
  const auto status = desk.status(1);
  EXPECT_FALSE(status.line_up);
  EXPECT_FALSE(status.drive.any()) << "nobody knows what a camera on a lost line does";
  const auto down = desk.stop(1, true, true);
  EXPECT_EQ(down.kind, Outcome::line_fault);
  EXPECT_NE(down.message.find("down"), std::string::npos) << down.message;

  const auto from = wire_->sent().size();
  wire_->plug_in();
  // The first try comes half a second after the loss: well within 3 s.
  ASSERT_TRUE(wire_->until(
      [&](const auto& sent) {
        return stopped_everyone(sent, from, {1, 2, 3});
      },
      3s))
      << "no stops after the reopen";
  EXPECT_EQ(wire_->opened(), 2);
  EXPECT_TRUE(eventually([&] { return desk.status(1).line_up; }));
  EXPECT_TRUE(desk.drive(2, pan(-1)));

  // A long outage spaces the tries out (0.5, 1, 2, 4 s); once the line is
  // back, the next loss starts again from the first pause.
  for (const auto outage : {3700ms, 0ms}) {
    SCOPED_TRACE(outage.count());
    wire_->unplug();
    ASSERT_EQ(desk.drive(3, pan(1)).kind, Outcome::line_fault);
    std::this_thread::sleep_for(outage);
    const auto since = wire_->sent().size();
    wire_->plug_in();
    ASSERT_TRUE(wire_->until(
        [&](const auto& sent) {
          return stopped_everyone(sent, since, {1, 2, 3});
        },
        outage.count() == 0 ? 3s : 10s));
    ASSERT_TRUE(eventually([&] { return desk.status(3).line_up; }));
  }
}

TEST_F(CameraDeskTest, StopAllStopsEveryCameraAheadOfWhatIsQueued) {
  auto& desk = start();
  ASSERT_TRUE(desk.drive(1, pan(1)));
  const auto from = wire_->sent().size();
  ends_within(10s, [&] { desk.stop_all(ptzd::Clock::now() + 3s); });
  EXPECT_TRUE(stopped_everyone(wire_->sent(), from, {1, 2, 3}));
}

TEST_F(CameraDeskTest, StopAllAndTheEndReturnByTheDeadlineWhateverTheLineDoes) {
  auto& desk = start();
  wire_->block();
  std::future<Outcome> stuck =
      std::async(std::launch::async, [&] { return desk.drive(1, pan(1)); });
  ASSERT_TRUE(wire_->until_stuck());
  ends_within(10s, [&] {
    desk.stop_all(ptzd::Clock::now() + 300ms);
    stuck.get();
    desk_.reset();  // the writer, stuck in its write, is left behind
  });
}

}  // namespace
}  // namespace ptzd_test
