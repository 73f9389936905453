// The host kit's line reading replies, with the built module: a scripted
// dome on the far end of a local socket answers each query as its case
// says (at once, after an echo, after another dome's reply or noise, or
// not at all).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/camera.hpp"
#include "host/line.hpp"
#include "pelco/position.hpp"

namespace {

using vazedada::host::DomeSettings;
using vazedada::host::Line;
using vazedada::host::ModuleImage;
using vazedada::host::ReplyCounters;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes bytes_of(const pelco::FrameBytes& frame) { return Bytes(frame.begin(), frame.end()); }

// What the far end does with each query it hears.
struct DomeScript {
  bool echo = false;   // a two-wire adapter: every frame comes back first
  bool answer = true;  // the reply itself
  Bytes before_reply;  // sent between the echo and the reply
  std::uint16_t word = 0;
  std::uint8_t reply_address = 1;
};

// Answers from a thread of its own, so that a test can block in `query` meanwhile. It borrows the
// descriptor and does not close it, which must therefore stay open until the destructor has joined
// the thread.
class ScriptedDome {
 public:
  ScriptedDome(int fd, DomeScript script) : fd_(fd), script_(std::move(script)) {
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedDome() {
    // The thread looks at the flag between polls, so when idle it ends within about 20 ms. The
    // join is required: destroying a thread that is still joinable ends the program.
    stop_ = true;
    thread_.join();
  }
  ScriptedDome(const ScriptedDome&) = delete;
  ScriptedDome& operator=(const ScriptedDome&) = delete;

  // Hands out a copy made under the lock, as the dome's thread may be adding a frame at the same
  // time.
  std::vector<pelco::FrameBytes> heard() {
    const std::lock_guard hold(lock_);
    return heard_;
  }

 private:
  void run() {
    pelco::Framer framer([this](const pelco::FramerEvent& event) {
      if (event.kind == pelco::FramerEvent::FRAME) {
        act(event.frame());
      }
    });
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      // A timeout and an error both lead back to the check of `stop_`.
      if (::poll(&ready, 1, 20) <= 0) {
        continue;
      }
      std::uint8_t buffer[64];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) {
        return;
      }
      framer.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
    }
  }

  void act(const pelco::FrameBytes& frame) {
    {
      // Recorded before anything is written back, so once a query has its reply its frame is
      // already in `heard_`. The lock is released before the write.
      const std::lock_guard hold(lock_);
      heard_.push_back(frame);
    }
    Bytes out;
    if (script_.echo) {
      out = bytes_of(frame);
    }
    const auto axis = pelco::query_axis(frame[3]);
    // Frames other than queries get at most their echo; `before_reply` and the reply go out for a
    // query alone. All of it leaves in one write, in the order echo, `before_reply`, reply.
    if (frame[2] == 0 && axis) {
      out.insert(out.end(), script_.before_reply.begin(), script_.before_reply.end());
      if (script_.answer) {
        const auto reply =
            pelco::position_frame(script_.reply_address, pelco::reply_command(*axis), script_.word);
        out.insert(out.end(), reply.begin(), reply.end());
      }
    }
    if (!out.empty()) {
      ASSERT_EQ(::write(fd_, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    }
  }

  int fd_;
  DomeScript script_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<pelco::FrameBytes> heard_;
  std::thread thread_;
};

class HostReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    // A socket pair carries bytes both ways, so the line can write queries and read replies on one
    // descriptor, which a pipe could not offer.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    auto image = ModuleImage::read(MODULE_PATH);
    ASSERT_TRUE(image) << image.error().message;
    // The line owns this end and closes it; the other end stays with the fixture, which closes it
    // in `TearDown`.
    auto line = Line::adopt(ends_[0], "socket", image.value(), Line::Ownership::own);
    ASSERT_TRUE(line) << line.error().message;
    line_ = std::move(line.value());
  }
  void TearDown() override {
    // The dome goes first, because its thread polls `ends_[1]`, which is closed last.
    dome_.reset();
    line_.reset();
    ::close(ends_[1]);
  }
  void start_dome(DomeScript script) { dome_ = std::make_unique<ScriptedDome>(ends_[1], script); }
  // A generous wait for a dome that answers; a short one where no answer
  // comes (the wait is then the whole cost of the case, not a race).
  void set_wait(std::chrono::milliseconds wait, std::chrono::milliseconds retry = 1h) {
    DomeSettings settings;
    settings.reply_wait = wait;
    settings.mute_retry = retry;
    line_->set_dome(1, settings);
  }

  int ends_[2]{-1, -1};
  std::unique_ptr<Line> line_;
  std::unique_ptr<ScriptedDome> dome_;
};

const pelco::FrameBytes OTHER_DOME_REPLY = pelco::position_frame(2, pelco::EXT_REPLY_PAN, 777);
const pelco::FrameBytes WRONG_KIND_REPLY = pelco::position_frame(1, pelco::EXT_REPLY_TILT, 5);

const pelco::FrameBytes PAN_QUERY = pelco::make_frame(1, 0, 0x51, 0, 0);
// The position goes high byte first: 0x69 * 256 + 0x78 = 27000, the value the tests give to
// `set_position`.
const pelco::FrameBytes PAN_SET = pelco::make_frame(1, 0, 0x4B, 0x69, 0x78);

Bytes concat(const pelco::FrameBytes& first, const pelco::FrameBytes& second) {
  Bytes both = bytes_of(first);
  both.insert(both.end(), second.begin(), second.end());
  return both;
}

struct AnsweredCase {
  const char* name;
  DomeScript script;
  // A case names only the counters it expects to move. The whole struct is compared, so an
  // unexpected count in another one fails the case too.
  ReplyCounters counted;
  bool set_position_first = false;  // a pan set-position frame goes out before the query
};

TEST_F(HostReplies, QueryTakesTheReplyAndCountsWhatCameBeforeIt) {
  const Bytes cut_and_noise = {0x12, 0x34, 0xFF, 0x01, 0x00};
  // In the damaged frame the bytes sum to 0x5B but it carries 0x00. In the case of a second reply,
  // the 12345 sits in `before_reply` and the dome's own reply of 4444 comes after it: the query
  // must take the first and count the other as unexpected.
  const AnsweredCase cases[] = {
      {"plain reply", {false, true, {}, 12345, 1}, {.replies = 1}},
      {"echoing adapter", {true, true, {}, 12345, 1}, {.replies = 1, .echoes = 1}},
      {"another dome's reply first",
       {false, true, bytes_of(OTHER_DOME_REPLY), 12345, 1},
       {.replies = 1, .other_address = 1}},
      {"a reply of the wrong kind first",
       {false, true, bytes_of(WRONG_KIND_REPLY), 12345, 1},
       {.replies = 1, .unexpected = 1}},
      {"a cut frame and noise first",
       {false, true, cut_and_noise, 12345, 1},
       {.replies = 1, .noise_bytes = 2, .cut = 1}},
      {"a damaged frame first",
       {true, true, {0xFF, 0x01, 0x00, 0x59, 0x00, 0x01, 0x00}, 12345, 1},
       {.replies = 1, .echoes = 1, .damaged = 1}},
      {"a second reply after the first",
       {false, true, bytes_of(pelco::position_frame(1, pelco::EXT_REPLY_PAN, 12345)), 4444, 1},
       {.replies = 1, .unexpected = 1}},
      // The set-position frame was never heard back, so the same frame
      // after the query's echo is another controller's.
      {"a frame sent before an echo, heard after it",
       {false, true, concat(PAN_QUERY, PAN_SET), 12345, 1},
       {.replies = 1, .echoes = 1, .commands = 1},
       true},
  };
  for (const AnsweredCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a new socket and line, so that counters and mute marks start afresh. The
    // framework's own `SetUp` came before the loop and its `TearDown` follows it, so the calls
    // stay paired.
    TearDown();
    SetUp();
    start_dome(c.script);
    set_wait(5s);
    if (c.set_position_first) {
      ASSERT_TRUE(line_->set_position(1, pelco::Axis::pan, 27000));
    }
    const auto word = line_->query(1, pelco::Axis::pan);
    ASSERT_TRUE(word) << word.error().message;
    EXPECT_EQ(word.value(), 12345);
    EXPECT_FALSE(line_->mute(1));
    EXPECT_EQ(line_->reply_counters(), c.counted);
  }
}

TEST_F(HostReplies, EachAxisAsksWithItsOwnQuery) {
  start_dome({false, true, {}, 1000, 1});
  set_wait(5s);
  for (const auto axis : {pelco::Axis::pan, pelco::Axis::tilt, pelco::Axis::zoom}) {
    const auto word = line_->query(1, axis);
    ASSERT_TRUE(word) << word.error().message;
    EXPECT_EQ(word.value(), 1000);
  }
  // Needs no waiting: each query returned with its reply, and the dome records a frame before it
  // answers.
  const auto heard = dome_->heard();
  ASSERT_EQ(heard.size(), 3U);
  EXPECT_EQ(bytes_of(heard[0]), bytes_of(pelco::make_frame(1, 0, 0x51, 0, 0)));
  EXPECT_EQ(bytes_of(heard[1]), bytes_of(pelco::make_frame(1, 0, 0x53, 0, 0)));
  EXPECT_EQ(bytes_of(heard[2]), bytes_of(pelco::make_frame(1, 0, 0x55, 0, 0)));
}

TEST_F(HostReplies, DomeThatNeverAnswersIsMarkedMuteAndAskedAgainLater) {
  struct Case {
    const char* name;
    DomeScript script;
    std::chrono::milliseconds retry;
    // With a retry of 1h the second query is held back and the dome hears 1; with 0ms it is sent
    // again and the dome hears 2.
    std::size_t queries_heard;  // after two queries
  };
  const Case cases[] = {
      {"mute, not asked again yet", {false, false, {}, 0, 1}, 1h, 1},
      {"mute, asked again once its time has passed", {false, false, {}, 0, 1}, 0ms, 2},
      {"only another dome answers", {false, true, {}, 5, 2}, 1h, 1},
      {"echo alone is no answer", {true, false, {}, 0, 1}, 1h, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start_dome(c.script);
    set_wait(50ms, c.retry);
    const auto first = line_->query(1, pelco::Axis::tilt);
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().message.find("marked mute"), std::string::npos)
        << first.error().message;
    EXPECT_EQ(first.error().address, 1);
    EXPECT_TRUE(line_->mute(1));
    // Fails whether it is held back or sent and left unanswered; only the number of frames heard
    // tells the two apart.
    EXPECT_FALSE(line_->query(1, pelco::Axis::tilt));
    // The second query, when it is sent, has been heard: its wait is over.
    EXPECT_EQ(dome_->heard().size(), c.queries_heard);
  }
}

TEST_F(HostReplies, SetPositionStopsTheRecordedMovementFirst) {
  start_dome({});
  auto camera = line_->camera(1);
  ASSERT_TRUE(camera) << camera.error().message;
  ASSERT_TRUE(camera.value()->call(&vazedada::host::EntryPoints::set_move, PTZ_MOVE_RIGHT));
  ASSERT_TRUE(line_->set_position(1, pelco::Axis::pan, 27000));
  // Then a zoom frame from the module carries no pan bits.
  ASSERT_TRUE(camera.value()->call(&vazedada::host::EntryPoints::set_control, PTZ_ZOOM_TELE));
  std::vector<pelco::FrameBytes> heard;
  // These calls bring no reply to wait for, so the test looks every 10 ms, up to about 5 seconds,
  // until the dome's thread has taken in four frames.
  for (int tries = 0; tries < 500 && heard.size() < 4; ++tries) {
    std::this_thread::sleep_for(10ms);
    heard = dome_->heard();
  }
  ASSERT_EQ(heard.size(), 4U);
  EXPECT_NE(heard[0][3] & 0x02, 0) << "the movement right";
  EXPECT_EQ(heard[1][2], 0);
  EXPECT_EQ(heard[1][3], 0) << "the module's stop";
  EXPECT_EQ(bytes_of(heard[2]), bytes_of(pelco::make_frame(1, 0, 0x4B, 0x69, 0x78)));
  // 0x1E covers the four direction bits, 0x02 to 0x10. A movement right still on the module's
  // record would show here as 0x02.
  EXPECT_EQ(heard[3][3] & 0x1E, 0) << "no pan or tilt bits with the zoom";
  EXPECT_NE(heard[3][3] & 0x20, 0) << "zoom tele";
}

TEST_F(HostReplies, SetPositionOfABoundCameraAtRestSendsTheFrameAlone) {
  start_dome({});
  auto camera = line_->camera(1);
  ASSERT_TRUE(camera) << camera.error().message;
  for (const auto axis : {pelco::Axis::pan, pelco::Axis::zoom}) {
    EXPECT_TRUE(line_->set_position(1, axis, 100));
  }
  std::vector<pelco::FrameBytes> heard;
  // A stop frame sent first would take a place among those heard, and the second command byte of
  // `heard[0]` would be 0 instead of 0x4B.
  for (int tries = 0; tries < 500 && heard.size() < 2; ++tries) {
    std::this_thread::sleep_for(10ms);
    heard = dome_->heard();
  }
  ASSERT_EQ(heard.size(), 2U) << "no stop frame before either";
  EXPECT_EQ(heard[0][3], 0x4B);
  EXPECT_EQ(heard[1][3], 0x4F);
}

TEST_F(HostReplies, AddressOutsideTheModulesRangeIsRefused) {
  // The nearest addresses outside the range on either side. No dome is started, as a refusal needs
  // no answer.
  for (const int address : {0, 101}) {
    EXPECT_FALSE(line_->query(address, pelco::Axis::pan));
    EXPECT_FALSE(line_->set_position(address, pelco::Axis::pan, 0));
  }
}

}  // namespace
