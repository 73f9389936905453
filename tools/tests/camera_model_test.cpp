// The simulated camera, driven by a clock the test holds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pelco/camera_model.hpp"

namespace {

using pelco::CameraModel;
using pelco::decode;
using pelco::make_frame;

// Every frame built here goes to address 1, which a CameraModel on its own never has to tell
// apart. Command 1 carries iris, near focus, camera, auto scan and sense bits; command 2 carries
// pan, tilt, zoom and far focus. The data bytes are the pan speed, then the tilt speed.
pelco::Decoded standard(std::uint8_t cmd1, std::uint8_t cmd2, std::uint8_t d1, std::uint8_t d2) {
  return decode(make_frame(0x01, cmd1, cmd2, d1, d2));
}

// An extended command puts its code in command 2 and its number (a preset, pattern, output or
// speed setting) in data 2, with command 1 and data 1 left zero.
pelco::Decoded extended(std::uint8_t command, std::uint8_t number) {
  return decode(make_frame(0x01, 0x00, command, 0x00, number));
}

// With no direction bit set this is the stop frame: each standard frame states the whole movement,
// so an empty one ends it.
const pelco::Decoded STOP_DECODED = standard(0x00, 0x00, 0x00, 0x00);

// Each speed is compared with the one below it, so two neighbouring bytes sharing a rate fail as
// surely as a falling rate does. Zero is checked apart, as a pan at speed 0 must not move at all.
TEST(CameraRates, GrowWithTheSpeedByte) {
  EXPECT_EQ(pelco::pan_rate(0x00), 0.0);
  for (std::uint8_t speed = 1; speed <= pelco::SPEED_MAX; ++speed) {
    EXPECT_GT(pelco::pan_rate(speed), pelco::pan_rate(static_cast<std::uint8_t>(speed - 1)));
    EXPECT_GT(pelco::tilt_rate(speed), pelco::tilt_rate(static_cast<std::uint8_t>(speed - 1)));
  }
  EXPECT_GT(pelco::pan_rate(pelco::PAN_TURBO), pelco::pan_rate(pelco::SPEED_MAX));
  EXPECT_EQ(pelco::pan_rate(pelco::PAN_TURBO_ALT), pelco::pan_rate(pelco::PAN_TURBO));
  EXPECT_GT(pelco::lens_rate(3), pelco::lens_rate(0));
  // Bytes above the fastest ordinary speed are held to it (turbo aside).
  for (unsigned speed = pelco::SPEED_MAX + 1U; speed <= 0xFFU; ++speed) {
    // The counter is wider than a byte because a byte would wrap from 0xFF to 0 and the loop would
    // never end. The narrowing loses nothing, since the counter stops at 0xFF.
    const auto byte = static_cast<std::uint8_t>(speed);
    if (!pelco::is_turbo(byte)) {
      EXPECT_EQ(pelco::pan_rate(byte), pelco::pan_rate(pelco::SPEED_MAX)) << speed;
    }
    // This stays outside the turbo check: turbo is for pan alone, so a turbo byte given as a tilt
    // speed is held to the fastest ordinary rate too.
    EXPECT_EQ(pelco::tilt_rate(byte), pelco::tilt_rate(pelco::SPEED_MAX)) << speed;
  }
}

// The times given to apply and advance are points on one clock, not durations. A command takes
// effect at its own time and holds until another replaces it.
TEST(CameraModel, MovesWhileACommandIsInForceAndStopsOnAStop) {
  CameraModel camera;
  camera.apply(standard(0x00, 0x0A, 0x24, 0x10), 1.0);  // pan right and tilt up
  camera.advance(3.0);
  // Only the time since the command counts: it came at 1.0 and the clock stands at 3.0, so the pan
  // has run for 2 seconds, not 3. Data 1 (0x24) sets this rate and data 2 (0x10) the tilt's.
  EXPECT_DOUBLE_EQ(camera.state().position.pan, 2.0 * pelco::pan_rate(0x24));
  EXPECT_DOUBLE_EQ(camera.state().position.tilt, 2.0 * pelco::tilt_rate(0x10));
  // The stop carries the time already reached, so applying it adds no travel, and the 7 seconds
  // that follow must add none either.
  camera.apply(STOP_DECODED, 3.0);
  const pelco::Position stopped = camera.state().position;
  camera.advance(10.0);
  EXPECT_EQ(camera.state().position, stopped);
}

TEST(CameraModel, PanWrapsAndTiltAndLensStopAtTheirEnds) {
  CameraModel camera;
  camera.apply(standard(0x00, 0x04, 0x3F, 0x00), 0.0);  // pan left from 0
  camera.advance(1.0);
  // One second to the left of 0 comes out just below 360 rather than negative.
  EXPECT_DOUBLE_EQ(camera.state().position.pan, 360.0 - pelco::pan_rate(0x3F));
  camera.apply(standard(0x02, 0x28, 0x00, 0x3F), 1.0);  // tilt up, zoom tele, iris open
  // 999 seconds is far longer than any axis needs, so the exact comparisons below hold only if
  // each value is held at its end.
  camera.advance(1000.0);
  EXPECT_EQ(camera.state().position.tilt, pelco::TILT_MAX);
  EXPECT_EQ(camera.state().position.zoom, pelco::LENS_MAX);
  EXPECT_EQ(camera.state().position.iris, pelco::LENS_MAX);
  // Command 1 is 0x01 (focus near) with 0x04 (iris close), command 2 is 0x10 (down) with 0x40
  // (wide). All four axes then run to their lower ends.
  camera.apply(standard(0x05, 0x50, 0x00, 0x3F), 1000.0);  // down, wide, near, close
  camera.advance(3000.0);
  EXPECT_EQ(camera.state().position.tilt, pelco::TILT_MIN);
  EXPECT_EQ(camera.state().position.zoom, 0.0);
  EXPECT_EQ(camera.state().position.focus, 0.0);
  EXPECT_EQ(camera.state().position.iris, 0.0);
}

TEST(CameraModel, EachStandardCommandReplacesTheLast) {
  CameraModel camera;
  camera.apply(standard(0x00, 0x22, 0x06, 0x06), 0.0);  // pan right with zoom tele
  EXPECT_EQ(camera.state().motion.pan, 1);
  EXPECT_EQ(camera.state().motion.zoom, 1);
  // No stop is sent between the two frames. The pan ends because its bit is missing from the new
  // frame, while the zoom goes on because its bit is there again.
  camera.apply(standard(0x00, 0x20, 0x00, 0x00), 1.0);  // zoom alone: the pan ends
  EXPECT_EQ(camera.state().motion.pan, 0);
  EXPECT_EQ(camera.state().motion.zoom, 1);
}

TEST(CameraModel, ZoomAndFocusSpeedsSetTheirLensRatesAndTheIrisKeepsItsOwn) {
  for (std::uint8_t setting = 0; setting <= 3; ++setting) {
    // A fresh camera for each setting puts the zoom back at 0 and focus and iris at 50, the
    // starting values the sums below rely on.
    CameraModel camera;
    camera.apply(extended(pelco::EXT_ZOOM_SPEED, setting), 0.0);
    // Focus at another setting, so a lens axis on the wrong rate shows.
    camera.apply(extended(pelco::EXT_FOCUS_SPEED, static_cast<std::uint8_t>(3 - setting)), 0.0);
    // The speed settings must come before this frame at the same time, so that the whole second of
    // movement runs at the rates under test.
    camera.apply(standard(0x02, 0xA0, 0x00, 0x00), 0.0);  // zoom tele, focus far, iris open
    camera.advance(1.0);
    const pelco::Position& p = camera.state().position;
    // The slowest setting still moves the lens.
    EXPECT_GT(p.zoom, 0.0) << "zoom speed " << int{setting};
    EXPECT_DOUBLE_EQ(p.zoom, pelco::lens_rate(setting)) << int{setting};
    // With setting 1 the zoom runs at lens_rate(1) and the focus at lens_rate(2). A setting and 3
    // minus it are never equal, so swapped rates would show in every round.
    EXPECT_DOUBLE_EQ(p.focus, 50.0 + pelco::lens_rate(3 - setting)) << int{setting};
    EXPECT_DOUBLE_EQ(p.iris, 50.0 + pelco::IRIS_RATE) << "focus speed " << 3 - setting;
    // Frames that only change a setting are counted like those that move the camera: two speed
    // frames and one movement.
    EXPECT_EQ(camera.state().frames, 3U);
  }
  // A setting past the fastest is the fastest, not a faster lens.
  CameraModel camera;
  // 0xC8 and 0x04 both have their two low bits clear, so a model that masked the number instead of
  // limiting it would give 0 here, not 3.
  camera.apply(extended(pelco::EXT_ZOOM_SPEED, 0xC8), 0.0);
  camera.apply(extended(pelco::EXT_FOCUS_SPEED, 0x04), 0.0);
  EXPECT_EQ(camera.state().zoom_speed, 3);
  EXPECT_EQ(camera.state().focus_speed, 3);
}

// Commands that take the camera out of what it was doing.
struct EndsCase {
  // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
  // and underscores.
  const char* name;
  std::vector<pelco::Decoded> before;  // at time 0
  pelco::Decoded command;              // at time 1
  std::optional<int> pattern;          // after it
  bool auto_scan;
  std::optional<int> recording;
};

class Ends : public testing::TestWithParam<EndsCase> {};

TEST_P(Ends, WhatTheCameraWasDoing) {
  const EndsCase& c = GetParam();
  CameraModel camera;
  // All the earlier frames share time 0, so whatever they started has run for one second when the
  // command arrives at 1.0.
  for (const auto& frame : c.before) {
    camera.apply(frame, 0.0);
  }
  camera.apply(c.command, 1.0);
  const pelco::CameraState& state = camera.state();
  // Motion holds only what a standard movement frame asked for. A running pattern or auto scan is
  // kept apart from it, so this must be empty even in the cases that expect one of those.
  EXPECT_EQ(state.motion, pelco::Motion{}) << "still holds a movement";
  EXPECT_EQ(state.pattern, c.pattern);
  EXPECT_EQ(state.auto_scan, c.auto_scan);
  EXPECT_EQ(state.recording, c.recording);
  EXPECT_EQ(state.frames, c.before.size() + 1);
  // Nothing goes on moving but what the command started.
  const pelco::Position after = state.position;
  camera.advance(3.0);
  EXPECT_EQ(camera.state().position.tilt, after.tilt);
  EXPECT_EQ(camera.state().position.zoom, after.zoom);
  // A pattern and an auto scan both turn the camera, so its pan can be expected to stand still
  // only when neither is running. Tilt and zoom must stand still in every case.
  if (!c.pattern && !c.auto_scan) {
    EXPECT_EQ(camera.state().position.pan, after.pan);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CameraModel, Ends,
    testing::Values(EndsCase{"go_to_preset_stops_a_pan_and_zoom",
                             {extended(pelco::EXT_SET_PRESET, 4), standard(0x00, 0x22, 0x20, 0x00)},
                             extended(pelco::EXT_GO_TO_PRESET, 4),
                             std::nullopt,
                             false,
                             std::nullopt},
                    EndsCase{"run_pattern_stops_a_tilt",
                             {standard(0x00, 0x28, 0x00, 0x20)},
                             extended(pelco::EXT_RUN_PATTERN, 3),
                             3,
                             false,
                             std::nullopt},
                    EndsCase{"auto_scan_on_ends_a_pattern",
                             {extended(pelco::EXT_RUN_PATTERN, 3)},
                             standard(0x90, 0x00, 0x00, 0x00),
                             std::nullopt,
                             true,
                             std::nullopt},
                    EndsCase{
                        "remote_reset_ends_a_recording_and_a_pan",
                        {extended(pelco::EXT_PATTERN_START, 2), standard(0x00, 0x02, 0x20, 0x00)},
                        extended(pelco::EXT_REMOTE_RESET, 0),
                        std::nullopt,
                        false,
                        std::nullopt},
                    EndsCase{"remote_reset_ends_auto_scan",
                             {standard(0x90, 0x00, 0x00, 0x00)},
                             extended(pelco::EXT_REMOTE_RESET, 0),
                             std::nullopt,
                             false,
                             std::nullopt}),
    [](const testing::TestParamInfo<EndsCase>& param) { return std::string(param.param.name); });

TEST(CameraModel, PresetStoredMovedAwayAndRecalledLandsWhereStored) {
  CameraModel camera;
  camera.apply(standard(0x00, 0x2A, 0x20, 0x08), 0.0);  // right, up, tele
  // Applying a command first carries the movement in force up to the command's time, so the preset
  // holds the place reached after 1.5 seconds, not the starting point.
  camera.apply(extended(pelco::EXT_SET_PRESET, 4), 1.5);
  const pelco::Position stored = camera.state().position;
  ASSERT_EQ(camera.state().presets.at(4), stored);
  camera.apply(standard(0x00, 0x54, 0x20, 0x20), 1.5);  // left, down, wide
  camera.apply(STOP_DECODED, 4.0);
  // Without a real move away, the recall below would pass even if it did nothing.
  ASSERT_NE(camera.state().position, stored);
  camera.apply(extended(pelco::EXT_GO_TO_PRESET, 4), 5.0);
  EXPECT_EQ(camera.state().position, stored);
  EXPECT_EQ(camera.state().note, "at preset 4");

  camera.apply(extended(pelco::EXT_CLEAR_PRESET, 4), 6.0);
  EXPECT_FALSE(camera.state().presets.contains(4));
  camera.apply(standard(0x00, 0x02, 0x20, 0x00), 6.0);
  camera.apply(extended(pelco::EXT_GO_TO_PRESET, 4), 7.0);  // forgotten: no jump
  EXPECT_EQ(camera.state().note, "preset 4 is not stored");
  // The camera stood at the stored place until 6.0 and then panned right for one second. A jump to
  // the old preset would lose that second's travel.
  EXPECT_DOUBLE_EQ(camera.state().position.pan, stored.pan + pelco::pan_rate(0x20));

  // Defaults forget every preset, and say the presets changed (what shows
  // the camera keeps its presets by that mark).
  camera.apply(extended(pelco::EXT_SET_PRESET, 9), 7.0);
  // Read after preset 9 is stored, so that only the reset to defaults can account for the rise.
  const std::uint64_t revision = camera.state().presets_revision;
  camera.apply(extended(pelco::EXT_RESET_DEFAULTS, 0), 8.0);
  EXPECT_TRUE(camera.state().presets.empty());
  EXPECT_GT(camera.state().presets_revision, revision);
  EXPECT_EQ(camera.state().note, "defaults restored");
}

TEST(CameraModel, AuxiliaryOutputsSwitch) {
  CameraModel camera;
  camera.apply(extended(pelco::EXT_SET_AUX, 1), 0.0);
  camera.apply(extended(pelco::EXT_SET_AUX, 3), 0.0);
  camera.apply(extended(pelco::EXT_CLEAR_AUX, 1), 0.0);
  // Clearing output 1 must leave output 3 on.
  EXPECT_EQ(camera.state().aux, (std::set<int>{3}));
}

TEST(CameraModel, PatternAndAutoScanRunUntilAMovementOrStop) {
  CameraModel camera;
  camera.apply(extended(pelco::EXT_RUN_PATTERN, 21), 0.0);
  EXPECT_EQ(camera.state().pattern, 21);
  camera.advance(2.0);
  EXPECT_DOUBLE_EQ(camera.state().position.pan, 2.0 * pelco::PATTERN_RATE);
  camera.apply(standard(0x00, 0x20, 0x00, 0x00), 2.0);  // the lens alone leaves it running
  EXPECT_EQ(camera.state().pattern, 21);
  // The speed byte is 0, so the direction bit alone ends the pattern, even though the frame causes
  // no travel.
  camera.apply(standard(0x00, 0x02, 0x00, 0x00), 2.0);  // any movement ends it
  EXPECT_FALSE(camera.state().pattern);
  EXPECT_EQ(camera.state().note, "pattern 21 ended");

  camera.apply(standard(0x90, 0x00, 0x00, 0x00), 2.0);  // auto scan on
  EXPECT_TRUE(camera.state().auto_scan);
  camera.advance(3.0);
  // The pan adds up over both runs: two seconds of pattern up to 2.0, then one second of auto
  // scan. The frames in between all came at 2.0 and added nothing.
  EXPECT_DOUBLE_EQ(camera.state().position.pan, 2.0 * pelco::PATTERN_RATE + pelco::AUTO_SCAN_RATE);
  camera.apply(STOP_DECODED, 3.0);
  EXPECT_FALSE(camera.state().auto_scan);

  camera.apply(extended(pelco::EXT_PATTERN_START, 2), 3.0);
  EXPECT_EQ(camera.state().recording, 2);
  camera.apply(extended(pelco::EXT_PATTERN_STOP, 2), 3.0);
  EXPECT_FALSE(camera.state().recording);
}

TEST(CameraModel, CameraSwitchFollowsTheSenseBit) {
  CameraModel camera;
  camera.apply(standard(0x08, 0x00, 0x00, 0x00), 0.0);
  EXPECT_FALSE(camera.state().power);
  // 0x88 is the camera bit 0x08 with the sense bit 0x80. The switch-off comes first, so this frame
  // must really turn the power on and cannot pass on the starting state.
  camera.apply(standard(0x88, 0x00, 0x00, 0x00), 0.0);
  EXPECT_TRUE(camera.state().power);
}

TEST(CameraModel, TimeNeverRunsBackwards) {
  CameraModel camera;
  camera.apply(standard(0x00, 0x02, 0x10, 0x00), 5.0);
  camera.advance(6.0);
  const pelco::Position at_six = camera.state().position;
  // A time before the current one is ignored. Taken as a step of minus 4 seconds, it would pan the
  // camera back, and later commands would be timed from the wrong moment.
  camera.advance(2.0);
  EXPECT_EQ(camera.state().position, at_six);
  EXPECT_EQ(camera.state().time, 6.0);
}

TEST(Bus, KeepsOneCameraPerAddress) {
  pelco::Bus bus;
  bus.apply(decode(make_frame(0x01, 0x00, 0x02, 0x10, 0x00)), 0.0);
  bus.apply(decode(make_frame(0x02, 0x00, 0x03, 0x00, 0x05)), 0.0);
  bus.advance(1.0);
  EXPECT_GT(bus.cameras().at(1).state().position.pan, 0.0);
  // Advancing the bus moves the clock for both cameras, but the pan was addressed to camera 1, so
  // camera 2 stays at 0 and holds only its preset.
  EXPECT_EQ(bus.cameras().at(2).state().position.pan, 0.0);
  EXPECT_TRUE(bus.cameras().at(2).state().presets.contains(5));
}

}  // namespace
