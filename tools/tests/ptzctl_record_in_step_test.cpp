// What ptzctl sends keeps the module's record of each camera in step with
// the camera's last frame: no frame starts again what was ended.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/ptzctl_run.hpp"

namespace {

using namespace ptzctl_run;

// The camera obeys its last frame; the module puts what it has recorded
// into its next ones. ptzctl keeps the two in step, so that no frame starts
// again what the camera was last told to end.
struct InStep {
  const char* name;
  std::vector<std::string> words;
  // Command 1, command 2, data 1, data 2 of each frame, the exit's stop
  // included (speed code 6: the module's own).
  std::vector<std::array<std::uint8_t, 4>> frames;
  const char* said;  // on standard output or standard error
};

class RecordInStep : public testing::TestWithParam<InStep> {};

TEST_P(RecordInStep, NothingStartsAgainUnasked) {
  const InStep& step = GetParam();
  Line line;
  std::vector<std::string> args{"--port", line.path()};
  args.insert(args.end(), step.words.begin(), step.words.end());
  Child run = start(args);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
  EXPECT_NE((ended.out + ended.err).find(step.said), std::string::npos) << ended.out << ended.err;
  const auto frames = line.frames();
  std::vector<std::array<std::uint8_t, 4>> commands;
  for (const Frame& frame : frames) {
    commands.push_back({frame[2], frame[3], frame[4], frame[5]});
  }
  EXPECT_EQ(commands, step.frames) << hex(frames);
}

INSTANTIATE_TEST_SUITE_P(
    Ptzctl, RecordInStep,
    testing::Values(
        // The zoom stop's frame halts the pan too: the pan goes out again.
        InStep{"ZoomStopKeepsThePan",
               {"right", "tele", "zoom-stop"},
               {{0, 0x02, 6, 6}, {0, 0x22, 6, 6}, {0, 0, 6, 6}, {0, 0x02, 6, 6}, {0, 0, 0, 0}},
               "sent: zoom stop, then pan right again"},
        InStep{"ZoomStopThenWideZoomsWithThePan",
               {"right", "tele", "zoom-stop", "wide"},
               {{0, 0x02, 6, 6},
                {0, 0x22, 6, 6},
                {0, 0, 6, 6},
                {0, 0x02, 6, 6},
                {0, 0x42, 6, 6},
                {0, 0, 0, 0}},
               "sent: zoom wide"},
        InStep{"MoveStopKeepsTheZoom",
               {"right", "tele", "move-stop"},
               {{0, 0x02, 6, 6}, {0, 0x22, 6, 6}, {0, 0, 6, 6}, {0, 0x20, 0, 0}, {0, 0, 0, 0}},
               "sent: movement stop, then zoom tele again"},
        // After a stop the recorded zoom is ended too: left pans alone.
        InStep{"StopEndsTheRecordedZoom",
               {"tele", "stop", "left"},
               {{0, 0x20, 0, 0}, {0, 0, 6, 6}, {0, 0, 0, 0}, {0, 0x04, 6, 6}, {0, 0, 0, 0}},
               "sent: stop, after a zoom stop"},
        // A focus frame ends the pan on the camera: the record ends it too.
        InStep{"FocusEndsTheRecordedPan",
               {"right", "focus-near", "tele"},
               {{0, 0x02, 6, 6}, {0, 0, 6, 6}, {1, 0, 0, 0}, {0, 0x20, 0, 0}, {0, 0, 0, 0}},
               "stopped camera 1's zoom tele on exit"},
        // The module's stop starts a recorded tour again, and ptzctl says so.
        InStep{"TheExitStopLeavesTheTourRunning",
               {"tour", "right"},
               {{0, 0x23, 0, 0x15}, {0, 0x02, 6, 6}, {0, 0, 0, 0}, {0, 0x23, 0, 0x15}},
               "ptzctl: stopped camera 1's pan right on exit; its tour runs on"},
        InStep{"ATourStoppedStaysStopped",
               {"tour", "tour-stop", "right"},
               {{0, 0x23, 0, 0x15}, {0, 0x02, 0, 0}, {0, 0, 0, 0}, {0, 0x02, 6, 6}, {0, 0, 0, 0}},
               "ptzctl: stopped camera 1's pan right on exit\n"}),
    [](const testing::TestParamInfo<InStep>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
