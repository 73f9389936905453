// The camera desk's presets: changes on a full disk (fsync(2) interposed)
// undone or reported with the list still true, each change synced with its
// directory, and the dome's own presets listed, reached and kept.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "ptzd/tests/camera_desk_fixture.hpp"

namespace ptzd_test {
namespace {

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

}  // namespace
}  // namespace ptzd_test
