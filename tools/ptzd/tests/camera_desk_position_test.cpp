// The camera desk's knowledge of where each camera is, on a line whose dome
// answers as the test says: how often it is asked, when a move to a
// position ends, what a mute dome's status says, and that queries wait
// behind the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ptzd/camera_desk.hpp"
#include "ptzd/tests/desk_recorder.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using ptzd::LineCommand;
using ptzd::MoveStatus;
using ptzd_test::DeskRecorder;

// What every line opened on it shares: the dome as the test sets it.
struct Dome {
  // Guards every field below. The line is used from the writer's thread while the test reads and
  // sets the same fields.
  std::mutex lock;
  std::condition_variable changed;
  bool answers = true;
  bool arrives = true;  // a set-position puts it there at once; else it stays
  // Tilt is negative below the horizon here, while a target's tilt is positive downwards; zoom is
  // a percentage, while a target's runs from 0 to 65535.
  pelco::Position at;
  int queries = 0;
  bool hold_queries = false;       // a query waits until released
  std::vector<std::string> order;  // "query 1", "send 3 position"...
  std::vector<LineCommand> commands;

  void release() {
    const std::lock_guard hold(lock);
    hold_queries = false;
    changed.notify_all();
  }
};

// A line with no state of its own but its name: a desk may open it anew and still find the dome
// where the last one left it, with the test holding the same Dome.
class DomeLine final : public ptzd::CameraLine {
 public:
  explicit DomeLine(std::shared_ptr<Dome> dome) : dome_(std::move(dome)) {}

  std::optional<ptzd::LineFailure> send(int address, const LineCommand& command) override {
    const std::lock_guard hold(dome_->lock);
    dome_->order.push_back("send " + std::to_string(address));
    dome_->commands.push_back(command);
    if (command.kind == LineCommand::Kind::position && dome_->arrives) {
      auto& at = dome_->at;
      // An axis missing from the target keeps its value. A target of {200, 20, 32768} puts the
      // dome at pan 200, tilt -20 and zoom of about 50 percent.
      at.pan = command.target.pan.value_or(at.pan);
      at.tilt = command.target.tilt ? -*command.target.tilt : at.tilt;
      at.zoom = command.target.zoom ? *command.target.zoom * 100.0 / 65535.0 : at.zoom;
    }
    dome_->changed.notify_all();
    return std::nullopt;
  }
  // The query is recorded and counted before it may block, so a test can see that it has reached
  // the line while it is held there. The position is read only after the wait, so the answer tells
  // where the dome is on release.
  std::optional<ptzd::LineFailure> query(int address, ptzd::DomeReading& reading) override {
    std::unique_lock hold(dome_->lock);
    dome_->order.push_back("query " + std::to_string(address));
    dome_->queries += 1;
    dome_->changed.notify_all();
    dome_->changed.wait(hold, [&] { return !dome_->hold_queries; });
    // A mute dome is reported in the reading, not as a line failure: the query itself succeeds
    // either way.
    reading = {dome_->answers, dome_->at};
    return std::nullopt;
  }
  [[nodiscard]] const std::string& name() const override { return name_; }

 private:
  std::shared_ptr<Dome> dome_;
  std::string name_ = "dome-line";
};

using support::eventually;

// Each test gets its own dome and store. The dome outlives the desk, so a test can reset the desk
// and start another on the same dome within one loop.
class CameraDeskPositions : public ::testing::Test {
 protected:
  // The 60 s move timeout is far longer than these tests wait, so a move that ends does so by what
  // the desk learns or estimates, not by running out of time.
  ptzd::CameraDesk& start(std::chrono::milliseconds poll = 50ms) {
    desk_ = std::make_unique<ptzd::CameraDesk>(
        [dome = dome_] { return std::make_unique<DomeLine>(dome); }, "dome-line",
        std::vector<int>{1, 2, 3}, store_, 60s, 600s, ptzd::PositionSettings{poll, {}});
    return *desk_;
  }
  // The status once the dome's answer to a query asked now is in.
  ptzd::CameraStatus fresh(int address) {
    int asked = 0;
    {
      const std::lock_guard hold(dome_->lock);
      asked = dome_->queries;
    }
    ptzd::CameraStatus status;
    EXPECT_TRUE(eventually([&] {
      status = desk_->status(address);
      const std::lock_guard hold(dome_->lock);
      // Queries are counted as they begin, so one more than `asked` may still be unanswered. With
      // 3 counted at first, the fourth is the first one surely asked later, and seeing the fifth
      // begin shows that the fourth has returned.
      return dome_->queries >= asked + 2;  // one asked after `asked`, and answered
    }));
    return desk_->status(address);
  }

  std::shared_ptr<Dome> dome_ = std::make_shared<Dome>();
  ptzd::StateStore store_{"", [](const std::string&) {}};
  // Declared after the store and so destroyed before it, since the desk is given the store to work
  // with.
  std::unique_ptr<ptzd::CameraDesk> desk_;
};

TEST_F(CameraDeskPositions, ClientsAskingFastDoNotMakeTheDomeAskedMoreOften) {
  auto& desk = start(100ms);
  const auto begin = std::chrono::steady_clock::now();
  int asked = 0;
  while (std::chrono::steady_clock::now() - begin < 1s) {
    (void)desk.status(1);
    ++asked;
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  const std::lock_guard hold(dome_->lock);
  // The bound grows with the time really taken, so a slow machine does not fail it: 1 s at 100 ms
  // allows 10 queries, plus 2 for those at the edges. The lower bound shows that the desk does go
  // on asking.
  EXPECT_LE(dome_->queries, elapsed / 100ms + 2) << asked << " status reads";
  EXPECT_GE(dome_->queries, 2);
}

TEST_F(CameraDeskPositions, AMoveToAPositionIsMovingUntilTheDomeIsThereOrStopsShort) {
  struct Case {
    const char* what;
    bool arrives;
    ptzd::PositionTarget target;
    double pan;  // where the dome is at the end
  };
  const Case cases[] = {
      {"arrives", true, {200.0, 20.0, 32768}, 200.0},
      {"stops short", false, {300.0, 45.0, std::nullopt}, 10.0},
      {"zoom alone", true, {std::nullopt, std::nullopt, 65535}, 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const std::lock_guard hold(dome_->lock);
      dome_->arrives = c.arrives;
      dome_->at = {.pan = 10.0, .tilt = -5.0};
    }
    auto& desk = start();
    // The desk needs a real answer before the move; otherwise it would set out from an estimate.
    ASSERT_FALSE(fresh(1).estimated);
    ASSERT_TRUE(desk.move_to(1, c.target));
    const auto moving = desk.status(1);
    // Pan/tilt and zoom are followed apart: an axis group the target leaves out stays idle while
    // the other moves.
    EXPECT_EQ(moving.pan_tilt, c.target.pan_tilt() ? MoveStatus::moving : MoveStatus::idle);
    EXPECT_EQ(moving.zoom, c.target.zoom ? MoveStatus::moving : MoveStatus::idle);
    ptzd::CameraStatus status;
    ASSERT_TRUE(eventually([&] {
      status = desk.status(1);
      return status.pan_tilt == MoveStatus::idle && status.zoom == MoveStatus::idle;
    }));
    EXPECT_FALSE(status.estimated);
    EXPECT_NEAR(status.position.pan, c.pan, 1e-9);
    // The old desk must be gone before the next case sets the dome, or its queries would mix with
    // the new desk's.
    desk_.reset();
  }
}

TEST_F(CameraDeskPositions, AMovementTakesOverFromAMoveToAPosition) {
  // A dome that stays put keeps the zoom from being reported as arrived before the status is read
  // below.
  dome_->arrives = false;
  auto& desk = start();
  ASSERT_FALSE(fresh(1).estimated);
  ASSERT_TRUE(desk.move_to(1, {90.0, 0.0, 1000}));
  ptzd::DriveRequest left;
  left.pan = -1;
  left.tilt = 0;
  ASSERT_TRUE(desk.drive(1, left));
  // Stops pan and tilt but not zoom. The drive has already replaced the pan/tilt half of the move,
  // so that half must not come back as moving once the drive ends.
  ASSERT_TRUE(desk.stop(1, true, false));
  const auto status = desk.status(1);
  EXPECT_EQ(status.pan_tilt, MoveStatus::idle);
  EXPECT_EQ(status.zoom, MoveStatus::moving);  // the zoom still on its way
}

TEST_F(CameraDeskPositions, ASetPositionEndsTheDriveBeforeIt) {
  auto& desk = start();
  ptzd::DriveRequest right;
  right.pan = 1;
  right.tilt = 0;
  ASSERT_TRUE(desk.drive(1, right));
  ASSERT_EQ(desk.status(1).drive.pan, 1);
  // Even a target with pan alone ends the drive, so the status must no longer show the direction
  // that was being driven.
  ASSERT_TRUE(desk.move_to(1, {45.0, std::nullopt, std::nullopt}));
  EXPECT_FALSE(desk.status(1).drive.any());
}

// The dome does move, but its readings say it gave no answer, so the desk has to work out both the
// position and the end of the move by itself.
TEST_F(CameraDeskPositions, AMuteDomeIsEstimatedAndStillMovedThere) {
  dome_->answers = false;
  auto& desk = start();
  EXPECT_TRUE(fresh(1).estimated);
  ASSERT_TRUE(desk.move_to(1, {90.0, 30.0, std::nullopt}));
  {
    const std::lock_guard hold(dome_->lock);
    ASSERT_EQ(dome_->commands.back().kind, LineCommand::Kind::position);
  }
  EXPECT_EQ(desk.status(1).pan_tilt, MoveStatus::moving);
  ptzd::CameraStatus status;
  ASSERT_TRUE(eventually([&] {
    status = desk.status(1);
    return status.pan_tilt == MoveStatus::idle;
  }));
  EXPECT_TRUE(status.estimated);
  // Looser than the 1e-9 used with an answering dome, as this position is an estimate. The tilt of
  // 30 sent downwards reads back as -30.
  EXPECT_NEAR(status.position.pan, 90.0, 0.01);
  EXPECT_NEAR(status.position.tilt, -30.0, 0.01);
}

// The dome starts at pan 350, 80 degrees down and half zoomed. Pan gives 350 + 20 = 370, which
// wraps to 10; tilt gives 80 + 30 = 110, held at 90; zoom would pass 65535 and is held there. A
// step in pan or tilt alone sends both, the other at its present value, while zoom alone sends
// neither.
TEST_F(CameraDeskPositions, ARelativeMoveStartsFromTheAnswerAndStopsAtTheEnds) {
  struct Case {
    const char* what;
    ptzd::PositionStep step;
    ptzd::PositionTarget sent;
  };
  const Case cases[] = {
      {"pan wraps", {20.0, std::nullopt, std::nullopt}, {10.0, 80.0, std::nullopt}},
      {"tilt stops straight down", {std::nullopt, 30.0, std::nullopt}, {350.0, 90.0, std::nullopt}},
      {"zoom stops at tele",
       {std::nullopt, std::nullopt, 65535},
       {std::nullopt, std::nullopt, 65535}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const std::lock_guard hold(dome_->lock);
      // Keeps the dome at its starting point, so what is compared is the target worked out from
      // the answer.
      dome_->arrives = false;
      dome_->at = {.pan = 350.0, .tilt = -80.0, .zoom = 50.0};
    }
    auto& desk = start();
    ASSERT_FALSE(fresh(1).estimated);
    ASSERT_TRUE(desk.move_by(1, c.step));
    {
      const std::lock_guard hold(dome_->lock);
      const auto& sent = dome_->commands.back();
      ASSERT_EQ(sent.kind, LineCommand::Kind::position);
      EXPECT_EQ(sent.target.pan.has_value(), c.sent.pan.has_value());
      EXPECT_NEAR(sent.target.pan.value_or(0), c.sent.pan.value_or(0), 1e-9);
      EXPECT_NEAR(sent.target.tilt.value_or(0), c.sent.tilt.value_or(0), 1e-9);
      EXPECT_EQ(sent.target.zoom, c.sent.zoom);
    }
    desk_.reset();
  }
}

// The observer hears each change of the status a client would read, as
// it happens, with no client asking: the desk follows the move itself.
TEST_F(CameraDeskPositions, TheObserverIsToldEachChangeOfTheMoveStatus) {
  constexpr auto MOVING = MoveStatus::moving;
  constexpr auto IDLE = MoveStatus::idle;
  struct Case {
    const char* what;
    bool answers;
    bool arrives;
    bool observe_first;  // else once `act` has run
    std::function<ptzd::Outcome(ptzd::CameraDesk&)> act;
    std::function<ptzd::Outcome(ptzd::CameraDesk&)> then;  // after the first change
    // Compared whole and in order, so a repeated or extra report fails as surely as a missing one.
    std::vector<DeskRecorder::MoveTold> told;              // camera 1's
  };
  const auto to = [](ptzd::PositionTarget target) {
    return [target](ptzd::CameraDesk& desk) { return desk.move_to(1, target); };
  };
  // Gives a default outcome, which counts as success in the check on `then`.
  const auto none = [](ptzd::CameraDesk&) { return ptzd::Outcome{}; };
  ptzd::DriveRequest right;
  right.pan = 1;
  right.tilt = 0;
  const Case cases[] = {
      {"arrives",
       true,
       true,
       true,
       to({200.0, 20.0, 32768}),
       none,
       {{MOVING, MOVING}, {IDLE, IDLE}}},
      {"stops short",
       true,
       false,
       true,
       to({300.0, 45.0, std::nullopt}),
       none,
       {{MOVING, IDLE}, {IDLE, IDLE}}},
      {"zoom alone",
       true,
       true,
       true,
       to({std::nullopt, std::nullopt, 65535}),
       none,
       {{IDLE, MOVING}, {IDLE, IDLE}}},
      {"a mute dome's estimate arrives",
       false,
       true,
       true,
       to({90.0, 30.0, std::nullopt}),
       none,
       {{MOVING, IDLE}, {IDLE, IDLE}}},
      {"a preset settles",
       true,
       true,
       true,
       [](ptzd::CameraDesk& desk) { return desk.goto_preset(1, 5); },
       none,
       {{MOVING, MOVING}, {IDLE, IDLE}}},
      {"a drive under way when observed, then stopped",
       true,
       true,
       false,
       [right](ptzd::CameraDesk& desk) { return desk.drive(1, right); },
       [](ptzd::CameraDesk& desk) { return desk.stop(1, true, true); },
       {{MOVING, IDLE}, {IDLE, IDLE}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const std::lock_guard hold(dome_->lock);
      dome_->answers = c.answers;
      dome_->arrives = c.arrives;
      dome_->at = {.pan = 10.0, .tilt = -5.0};
    }
    auto& desk = start();
    // Camera 1 must be known to have preset 5, or going to it would be refused as not found.
    desk.set_dome_presets({{1, {5}}});
    ASSERT_EQ(fresh(1).estimated, !c.answers);
    DeskRecorder recorder;
    if (c.observe_first) {
      desk.observe(&recorder);
    }
    ASSERT_TRUE(c.act(desk));
    if (!c.observe_first) {
      desk.observe(&recorder);
    }
    // `then` waits for the first report; a stop sent sooner could end the drive before it was ever
    // told as moving.
    ASSERT_TRUE(eventually([&] { return !recorder.moves(1).empty(); }));
    ASSERT_TRUE(c.then(desk));
    // At least, not exactly, so that surplus reports reach the comparison below and do not show up
    // as a mere timeout.
    ASSERT_TRUE(eventually([&] { return recorder.moves(1).size() >= c.told.size(); }));
    // As a client reads it once told: no sooner, no later.
    const auto status = desk.status(1);
    EXPECT_EQ(status.pan_tilt, IDLE);
    EXPECT_EQ(status.zoom, IDLE);
    std::this_thread::sleep_for(200ms);  // a few more answers: nothing more to tell
    EXPECT_EQ(recorder.moves(1), c.told);
    // The recorder lives only for this pass, so the desk is made to let go of the pointer first.
    desk.observe(nullptr);
    desk_.reset();
  }
}

// Tests the writer directly, without a desk, so that nothing but these three jobs is on the line.
TEST(PositionQueries, WaitBehindEveryCommandQueuedBeforeTheirTurn) {
  auto dome = std::make_shared<Dome>();
  dome->hold_queries = true;
  ptzd::LineWriter writer(std::make_unique<DomeLine>(dome), [] {});
  const auto job = [](int address, bool query) {
    ptzd::LineJob made;
    made.address = address;
    made.query = query;
    made.pan_tilt = !query;
    // Long enough that no job expires while the first query is held.
    made.expires = ptzd::Clock::now() + 60s;
    made.prepare = [query](const ptzd::LineJob&) {
      LineCommand command;
      command.kind = query ? LineCommand::Kind::query : LineCommand::Kind::position;
      command.target.pan = 10.0;
      return command;
    };
    return made;
  };
  ASSERT_TRUE(writer.post(job(1, true)));
  // Until query 1 is on the line, the command posted later could overtake it too, and the order
  // expected below would not be certain.
  ASSERT_TRUE(eventually([&] {
    const std::lock_guard hold(dome->lock);
    return dome->queries == 1;  // on the line, held there
  }));
  ASSERT_TRUE(writer.post(job(2, true)));
  // Posted after query 2 but sent before it: both wait behind the held query, and once that is
  // released the command goes first.
  ASSERT_TRUE(writer.post(job(3, false)));
  dome->release();
  ASSERT_TRUE(eventually([&] {
    const std::lock_guard hold(dome->lock);
    return dome->order.size() == 3;
  }));
  const std::lock_guard hold(dome->lock);
  EXPECT_EQ(dome->order, (std::vector<std::string>{"query 1", "send 3", "query 2"}));
  writer.close(ptzd::Clock::now() + 1s);
}

}  // namespace
