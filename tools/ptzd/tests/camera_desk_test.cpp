// The camera desk on a recording line: stops at start and after a reopen, the
// dead-man timer, a stalled line, a lost one, the stops on the way out, and
// preset changes on a full disk (fsync(2) interposed below).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>

#include "host/camera.hpp"
#include "host/line.hpp"
#include "line/pty.hpp"
#include "ptzd/camera_desk.hpp"
#include "ptzd/tests/recording_line.hpp"
#include "vazedada.h"

namespace {
std::atomic<bool> disk_full{false};
std::atomic<int> failing_write{0};  // while set, what a write to a terminal fails with
std::mutex synced_lock;
std::vector<std::string> synced;  // what each fsync was for, by path
}  // namespace

// The state store's fsync, failing as a full disk does while `disk_full`,
// and noting which file or directory each one was for.
extern "C" int fsync(int fd) {
  if (disk_full) {
    errno = ENOSPC;
    return -1;
  }
  char path[4096];
  const auto length =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (length > 0) {
    const std::lock_guard hold(synced_lock);
    synced.emplace_back(path, static_cast<std::size_t>(length));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// The module's writes, failing on a terminal as an unplugged port's do
// while `failing_write` is set.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (const int error = failing_write.load(); error != 0 && ::isatty(fd) == 1) {
    errno = error;
    return -1;
  }
  return ::syscall(SYS_write, fd, data, size);
}

namespace ptzd_test {
namespace {

namespace fs = std::filesystem;
using ptzd::Outcome;
using Kind = ptzd::LineCommand::Kind;

// Runs `work` on its own thread; whether it ended within `wait`.
template <typename Work>
bool ends_within(std::chrono::milliseconds wait, Work&& work) {
  auto running = std::async(std::launch::async, std::forward<Work>(work));
  const bool ended = running.wait_for(wait) == std::future_status::ready;
  if (!ended) {
    ADD_FAILURE() << "still waiting after " << wait.count() << " ms";
    std::abort();  // the thread cannot be left behind in a test
  }
  return ended;
}

bool stopped_everyone(const std::vector<Sent>& sent, std::size_t from, std::vector<int> cameras) {
  for (const int address : cameras) {
    bool found = false;
    for (std::size_t at = from; at < sent.size(); ++at) {
      found = found || sent[at].full_stop(address);
    }
    if (!found) {
      return false;
    }
  }
  return true;
}

class CameraDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path().string() + "/ptzd-service-XXXXXX";
    dir_ = ::mkdtemp(pattern.data());
    store_ = std::make_unique<ptzd::StateStore>(dir_, [](const std::string&) {});
  }
  void TearDown() override {
    desk_.reset();
    wire_->release();
    disk_full = false;
    fs::remove_all(dir_);
  }
  ptzd::CameraDesk& start(std::chrono::milliseconds move_timeout = 60s) {
    desk_ =
        std::make_unique<ptzd::CameraDesk>([wire = wire_] { return wire->open(wire); }, "test-line",
                                           std::vector<int>{1, 2, 3}, *store_, move_timeout, 600s);
    // Every camera stopped before anything else is sent.
    EXPECT_TRUE(wire_->until([](const auto& sent) {
      return stopped_everyone(sent, 0, {1, 2, 3});
    }));
    return *desk_;
  }
  static ptzd::DriveRequest pan(int direction, std::chrono::milliseconds timeout = 0ms) {
    ptzd::DriveRequest request;
    request.pan = direction;
    request.tilt = 0;
    request.timeout = timeout;
    return request;
  }

  std::string dir_;
  std::shared_ptr<Wire> wire_ = std::make_shared<Wire>();
  std::unique_ptr<ptzd::StateStore> store_;
  std::unique_ptr<ptzd::CameraDesk> desk_;
};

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

// A preset change on a full disk: undone on the camera, or reported with
// the list still true.
TEST_F(CameraDeskTest, APresetChangeThatCannotBeSavedLeavesTheListTrue) {
  struct Case {
    const char* what;
    std::function<void(ptzd::CameraDesk&)> before;  // on a disk with room
    std::function<Outcome(ptzd::CameraDesk&)> change;
    std::vector<int> listed_after;
    bool home_after;
    std::vector<std::pair<Kind, int>> sent;  // by the change
  };
  const auto store = [](int number, const char* name) {
    return [number, name](ptzd::CameraDesk& desk) {
      ptzd::Preset stored;
      ASSERT_TRUE(
          desk.store_preset(1, name, number == 0 ? std::nullopt : std::optional(number), stored));
    };
  };
  const Case cases[] = {
      {"a new preset",
       [](ptzd::CameraDesk&) {},
       [](ptzd::CameraDesk& desk) {
         ptzd::Preset stored;
         return desk.store_preset(1, "gate", std::nullopt, stored);
       },
       {},
       false,
       {{Kind::preset_store, 1}, {Kind::preset_clear, 1}}},
      {"a preset stored again",
       store(0, "gate"),
       [](ptzd::CameraDesk& desk) {
         ptzd::Preset stored;
         return desk.store_preset(1, "door", 1, stored);
       },
       {1},
       false,
       {{Kind::preset_store, 1}}},
      {"a preset removed",
       store(0, "gate"),
       [](ptzd::CameraDesk& desk) { return desk.remove_preset(1, 1); },
       {1},
       false,
       {}},
      {"the first home",
       [](ptzd::CameraDesk&) {},
       [](ptzd::CameraDesk& desk) { return desk.set_home(1); },
       {},
       false,
       {{Kind::preset_store, ptzd::HOME_PRESET}, {Kind::preset_clear, ptzd::HOME_PRESET}}},
      {"home set again",
       [](ptzd::CameraDesk& desk) { ASSERT_TRUE(desk.set_home(1)); },
       [](ptzd::CameraDesk& desk) { return desk.set_home(1); },
       {},
       true,
       {{Kind::preset_store, ptzd::HOME_PRESET}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    TearDown();
    wire_ = std::make_shared<Wire>();
    SetUp();
    auto& desk = start();
    test.before(desk);
    const auto from = wire_->sent().size();
    disk_full = true;
    const auto outcome = test.change(desk);
    disk_full = false;
    EXPECT_EQ(outcome.kind, Outcome::failed) << outcome.message;
    EXPECT_NE(outcome.message.find("No space left"), std::string::npos) << outcome.message;
    std::vector<int> listed;
    for (const auto& preset : desk.presets(1)) {
      listed.push_back(preset.number);
    }
    EXPECT_EQ(listed, test.listed_after);
    EXPECT_EQ(store_->camera(1).home_set, test.home_after);
    std::vector<std::pair<Kind, int>> sent;
    const auto all = wire_->sent();
    for (std::size_t at = from; at < all.size(); ++at) {
      sent.emplace_back(all[at].command.kind, all[at].command.number);
    }
    EXPECT_EQ(sent, test.sent);
    // And what was stored before is still there after a restart.
    ptzd::StateStore again(dir_, [](const std::string&) {});
    EXPECT_EQ(again.camera(1).presets.size(), test.listed_after.size());
  }
}

// A preset change is on the disk before it is reported: the new file's
// bytes, then the rename that puts it in place.
TEST_F(CameraDeskTest, APresetChangeIsSyncedWithItsDirectory) {
  auto& desk = start();
  {
    const std::lock_guard hold(synced_lock);
    synced.clear();
  }
  ptzd::Preset stored;
  ASSERT_TRUE(desk.store_preset(1, "gate", std::nullopt, stored));
  const std::string directory = fs::canonical(dir_).string();
  const std::lock_guard hold(synced_lock);
  EXPECT_EQ(synced, (std::vector<std::string>{directory + "/presets.json.tmp", directory}));
}

// Presets the dome already has: listed by number, reached, named by a
// client and never cleared on the camera; new ones go around them.
TEST_F(CameraDeskTest, TheDomesOwnPresetsAreListedReachedAndKept) {
  auto& desk = start();
  std::vector<int> first_32;
  for (int number = 1; number <= 32; ++number) {
    first_32.push_back(number);
  }
  desk.set_dome_presets({{1, {1, 2, 3, 40}}, {3, first_32}});
  const auto listed = [&desk](int address) {
    std::vector<std::pair<int, std::string>> list;
    for (const auto& preset : desk.presets(address)) {
      list.emplace_back(preset.number, preset.name);
    }
    return list;
  };
  using Listed = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(listed(1),
            (Listed{{1, "Preset 1"}, {2, "Preset 2"}, {3, "Preset 3"}, {40, "Preset 40"}}));
  EXPECT_TRUE(listed(2).empty());
  ptzd::Preset stored;
  struct Step {
    const char* what;
    std::function<Outcome()> change;
    Outcome::Kind outcome;
    std::vector<std::pair<Kind, int>> sent;
  };
  const Step steps[] = {
      {"go to one", [&] { return desk.goto_preset(1, 40); }, Outcome::ok, {{Kind::preset_go, 40}}},
      {"one it has not", [&] { return desk.goto_preset(1, 41); }, Outcome::not_found, {}},
      {"another camera's", [&] { return desk.goto_preset(2, 40); }, Outcome::not_found, {}},
      {"a new one goes around them",
       [&] { return desk.store_preset(1, "gate", std::nullopt, stored); },
       Outcome::ok,
       {{Kind::preset_store, 4}}},
      {"past 32, the two numbers domes keep for commands are skipped",
       [&] { return desk.store_preset(3, "yard", std::nullopt, stored); },
       Outcome::ok,
       {{Kind::preset_store, 35}}},
      {"one named",
       [&] { return desk.store_preset(1, "door", 2, stored); },
       Outcome::ok,
       {{Kind::preset_store, 2}}},
      {"its name removed, the camera's kept",
       [&] { return desk.remove_preset(1, 2); },
       Outcome::ok,
       {}},
      {"a client's own removed",
       [&] { return desk.remove_preset(1, 4); },
       Outcome::ok,
       {{Kind::preset_clear, 4}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const auto from = wire_->sent().size();
    const auto outcome = step.change();
    EXPECT_EQ(outcome.kind, step.outcome) << outcome.message;
    std::vector<std::pair<Kind, int>> sent;
    const auto all = wire_->sent();
    for (std::size_t at = from; at < all.size(); ++at) {
      sent.emplace_back(all[at].command.kind, all[at].command.number);
    }
    EXPECT_EQ(sent, step.sent);
  }
  EXPECT_EQ(listed(1),
            (Listed{{1, "Preset 1"}, {2, "Preset 2"}, {3, "Preset 3"}, {40, "Preset 40"}}));
  // A name given to one of the dome's survives a restart.
  ASSERT_TRUE(desk.store_preset(1, "yard", 40, stored));
  ptzd::StateStore again(dir_, [](const std::string&) {});
  EXPECT_EQ(again.camera(1).presets.at(40).name, "yard");
}

// What a write gives when the port itself is gone (an adapter unplugged,
// a terminal hung up) is a lost line, to be reopened.
TEST(KitLine, APortThatIsGoneIsALostLine) {
  const auto pty = line::open_pty();
  const auto kit = ptzd::open_kit_line(pty.path, MODULE_PATH, {1});
  for (const int error : {EIO, ENXIO, ENODEV, EPIPE}) {
    SCOPED_TRACE(std::strerror(error));
    failing_write = error;
    const auto failed = kit->send(1, ptzd::LineCommand{Kind::stop, {}, 0, false});
    failing_write = 0;
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->line_lost) << failed->message;
  }
}

// The model's speed bytes are the module's own: each speed sent through
// the built module on a pipe and the frame read back.
TEST(MotionModel, SpeedBytesAreTheModules) {
  using vazedada::host::EntryPoints;
  auto image = vazedada::host::ModuleImage::read(MODULE_PATH);
  ASSERT_TRUE(image) << image.error().message;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    auto line = vazedada::host::Line::adopt(fds[1], "speed pipe", image.value());
    ASSERT_TRUE(line) << line.error().message;
    auto camera = line.value()->camera(1);
    ASSERT_TRUE(camera) << camera.error().message;
    for (int speed = 0; speed <= 100; ++speed) {
      SCOPED_TRACE(speed);
      ASSERT_TRUE(camera.value()->call(&EntryPoints::set_speed, speed));
      ASSERT_TRUE(camera.value()->call(&EntryPoints::set_move, PTZ_MOVE_RIGHT));
      std::uint8_t frame[7];
      ASSERT_EQ(::read(fds[0], frame, sizeof frame), 7);
      EXPECT_EQ(frame[4], ptzd::speed_byte(speed));
    }
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace ptzd_test
