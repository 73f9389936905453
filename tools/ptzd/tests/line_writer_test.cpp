// The line's one writer on a recording line: the order commands leave in,
// what a stop drops, what a stall drops, and a close that a write stuck for
// ever cannot hold.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <thread>

#include "ptzd/line_writer.hpp"
#include "ptzd/tests/recording_line.hpp"

namespace ptzd_test {
namespace {

using ptzd::LineCommand;
using ptzd::LineJob;
using ptzd::LineResult;
using Kind = LineCommand::Kind;

// What each job came to, by its name.
struct Results {
  std::mutex lock;
  std::map<std::string, LineResult::Kind> kinds;

  [[nodiscard]] std::optional<LineResult::Kind> of(const std::string& name) {
    const std::lock_guard hold(lock);
    const auto found = kinds.find(name);
    return found == kinds.end() ? std::nullopt : std::optional(found->second);
  }
};

LineJob job(const std::shared_ptr<Results>& results, const std::string& name, int address,
            bool stop, bool pan_tilt, bool lens) {
  LineJob made;
  made.address = address;
  made.stop = stop;
  made.pan_tilt = pan_tilt;
  made.lens = lens;
  made.expires = ptzd::Clock::now() + 1h;
  made.prepare = [stop](const LineJob&) {
    return stop ? LineCommand::full_stop() : LineCommand{Kind::drive, {.pan = 1}};
  };
  made.finish.push_back([results, name](const LineResult& result) {
    const std::lock_guard hold(results->lock);
    results->kinds[name] = result.kind;
  });
  return made;
}

TEST(LineWriter, StopsGoAheadOfQueuedMovesAndDropTheMovesTheyUndo) {
  auto wire = std::make_shared<Wire>();
  auto results = std::make_shared<Results>();
  ptzd::LineWriter writer(wire->open(wire).take(), [] {});
  wire->block();
  ASSERT_TRUE(writer.post(job(results, "move 1", 1, false, true, false)));
  ASSERT_TRUE(wire->until_stuck());
  // Queued behind the write in progress, in this order.
  ASSERT_TRUE(writer.post(job(results, "pan 2", 2, false, true, false)));
  ASSERT_TRUE(writer.post(job(results, "pan 3", 3, false, true, false)));
  ASSERT_TRUE(writer.post(job(results, "zoom 2", 2, false, false, true)));
  ASSERT_TRUE(writer.post(job(results, "stop pan 2", 2, true, true, false)));
  ASSERT_TRUE(writer.post(job(results, "stop 4", 4, true, true, true)));
  wire->release();
  ASSERT_TRUE(wire->until([](const auto& sent) { return sent.size() >= 5; }))
      << wire->sent().size();
  const auto sent = wire->sent();
  ASSERT_EQ(sent.size(), 5U);
  EXPECT_TRUE(sent[0].is(1, Kind::drive));
  EXPECT_TRUE(sent[1].full_stop(2));
  EXPECT_TRUE(sent[2].full_stop(4));
  EXPECT_TRUE(sent[3].is(3, Kind::drive));
  EXPECT_TRUE(sent[4].is(2, Kind::drive)) << "the zoom is not what the pan stop ended";
  // The pan queued before the stop of its axes would have undone it.
  EXPECT_EQ(results->of("pan 2"), LineResult::superseded);
  ASSERT_TRUE(eventually([&] { return results->of("zoom 2").has_value(); }));
  EXPECT_EQ(results->of("zoom 2"), LineResult::sent);
}

TEST(LineWriter, AMoveNotStartedInItsTimeIsNotSentLate) {
  auto wire = std::make_shared<Wire>();
  auto results = std::make_shared<Results>();
  ptzd::LineWriter writer(wire->open(wire).take(), [] {});
  wire->block();
  ASSERT_TRUE(writer.post(job(results, "first", 1, false, true, false)));
  ASSERT_TRUE(wire->until_stuck());
  auto late = job(results, "late", 2, false, true, false);
  late.expires = ptzd::Clock::now();  // its caller has given up already
  ASSERT_TRUE(writer.post(std::move(late)));
  auto stop = job(results, "stop", 3, true, true, true);
  stop.expires = ptzd::Clock::now();  // stops are never too late
  ASSERT_TRUE(writer.post(std::move(stop)));
  wire->release();
  ASSERT_TRUE(eventually([&] { return results->of("late").has_value(); }));
  EXPECT_EQ(results->of("late"), LineResult::not_sent);
  EXPECT_EQ(wire->sent().size(), 2U);
  EXPECT_TRUE(wire->sent()[1].full_stop(3));
}

TEST(LineWriter, ALineMovingAgainAfterAStallDropsTheMovesQueuedMeanwhile) {
  auto wire = std::make_shared<Wire>();
  auto results = std::make_shared<Results>();
  std::promise<void> moving;
  ptzd::LineWriter writer(wire->open(wire).take(), [&] { moving.set_value(); });
  wire->block();
  ASSERT_TRUE(writer.post(job(results, "stuck", 1, false, true, false)));
  ASSERT_TRUE(wire->until_stuck());
  ASSERT_TRUE(writer.post(job(results, "queued", 2, false, true, false)));
  ASSERT_TRUE(writer.post(job(results, "stop", 3, true, true, true)));
  ASSERT_TRUE(eventually([&] { return writer.stalled(); }, 20s));
  EXPECT_GT(writer.writing_for(), ptzd::STALL_AFTER);
  // On a stalled line one stop a camera is enough.
  ASSERT_TRUE(writer.post(job(results, "stop again", 3, true, true, true)));
  wire->release();
  ASSERT_EQ(moving.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(wire->until([](const auto& sent) { return sent.size() >= 2; }));
  ASSERT_TRUE(eventually([&] { return results->of("queued").has_value(); }));
  EXPECT_EQ(results->of("queued"), LineResult::not_sent);
  const auto sent = wire->sent();
  EXPECT_TRUE(sent[0].is(1, Kind::drive));
  EXPECT_TRUE(sent[1].full_stop(3));
  ASSERT_TRUE(eventually([&] { return results->of("stop again").has_value(); }));
  EXPECT_EQ(wire->sent().size(), 2U);
  EXPECT_FALSE(writer.stalled());
  // Idle is not stalled, however long it lasts.
  std::this_thread::sleep_for(ptzd::STALL_AFTER + 200ms);
  EXPECT_FALSE(writer.stalled());
}

TEST(LineWriter, EveryStopAskedGoesOutWhileTheLineMoves) {
  auto wire = std::make_shared<Wire>();
  auto results = std::make_shared<Results>();
  ptzd::LineWriter writer(wire->open(wire).take(), [] {});
  wire->block();
  ASSERT_TRUE(writer.post(job(results, "move 1", 1, false, true, false)));
  ASSERT_TRUE(wire->until_stuck());
  ASSERT_TRUE(writer.post(job(results, "stop pan 2", 2, true, true, false)));
  ASSERT_TRUE(writer.post(job(results, "stop lens 2", 2, true, false, true)));
  if (writer.stalled()) {
    GTEST_SKIP() << "the line counted as stalled before the stops were queued";
  }
  wire->release();
  ASSERT_TRUE(eventually([&] { return results->of("stop lens 2").has_value(); }));
  const auto sent = wire->sent();
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_TRUE(sent[1].full_stop(2));
  EXPECT_TRUE(sent[2].full_stop(2));
}

TEST(LineWriter, TheMoveLaneIsBoundedAndStopsStillGetIn) {
  auto wire = std::make_shared<Wire>();
  auto results = std::make_shared<Results>();
  ptzd::LineWriter writer(wire->open(wire).take(), [] {});
  wire->block();
  ASSERT_TRUE(writer.post(job(results, "stuck", 1, false, true, false)));
  ASSERT_TRUE(wire->until_stuck());
  int taken = 0;
  while (taken < 1000 && writer.post(job(results, "move", 2, false, true, false))) {
    ++taken;
  }
  EXPECT_EQ(taken, 64);
  EXPECT_TRUE(writer.post(job(results, "stop", 3, true, true, true)));
  wire->release();
}

TEST(LineWriter, ALostLineTakesNothingUntilItIsReplaced) {
  auto wire = std::make_shared<Wire>();
  auto results = std::make_shared<Results>();
  ptzd::LineWriter writer(wire->open(wire).take(), [] {});
  wire->unplug();
  ASSERT_TRUE(writer.post(job(results, "lost", 1, false, true, false)));
  ASSERT_TRUE(eventually([&] { return results->of("lost").has_value(); }));
  wire->plug_in();
  // The port answers again, but only a line opened anew is used.
  ASSERT_TRUE(writer.post(job(results, "on the lost line", 1, false, true, false)));
  ASSERT_TRUE(eventually([&] { return results->of("on the lost line").has_value(); }));
  EXPECT_EQ(results->of("on the lost line"), LineResult::failed);
  EXPECT_TRUE(wire->sent().empty());
  writer.replace_line(wire->open(wire).take());
  ASSERT_TRUE(writer.post(job(results, "on the new line", 1, false, true, false)));
  ASSERT_TRUE(eventually([&] { return results->of("on the new line").has_value(); }));
  EXPECT_EQ(results->of("on the new line"), LineResult::sent);
}

TEST(LineWriter, CloseReturnsByItsDeadlineThoughAWriteIsStuck) {
  auto wire = std::make_shared<Wire>();
  auto results = std::make_shared<Results>();
  auto writer = std::make_unique<ptzd::LineWriter>(wire->open(wire).take(), [] {});
  wire->block();
  ASSERT_TRUE(writer->post(job(results, "stuck", 1, false, true, false)));
  ASSERT_TRUE(wire->until_stuck());
  auto closed = std::async(std::launch::async, [&] {
    writer->close(ptzd::Clock::now() + 100ms);
    writer.reset();
  });
  EXPECT_EQ(closed.wait_for(10s), std::future_status::ready);
  // The writer left behind ends when its write does, calling nothing back.
  wire->release();
  ASSERT_TRUE(wire->until([](const auto& sent) { return !sent.empty(); }));
}

}  // namespace
}  // namespace ptzd_test
