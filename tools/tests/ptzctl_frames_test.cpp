// Every command of ptzctl's table, run through the built ptzctl and module
// on a pseudo-terminal: the exact frames the camera receives, spelled out
// here byte by byte from Pelco D (sync, address, command 1, command 2,
// data 1, data 2, checksum), so a command wired to the wrong call, the
// wrong direction or the wrong switch word shows up as a wrong byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/ptzctl_run.hpp"

namespace {

using namespace ptzctl_run;

struct Row {
  const char* name;
  std::vector<std::string> args;  // after --port
  std::vector<Frame> sent;        // what the commands themselves put on the line
  // The commands leave the camera moving, so ptzctl's exit stop follows.
  bool leaves_running;
  int status = 0;
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

// Speed 0, ptzctl's default, is code 0x06 in both speed bytes; speed 100
// is 0x3F.
const Frame UP{0xFF, 0x01, 0x00, 0x08, 0x06, 0x06, 0x15};
const Frame DOWN{0xFF, 0x01, 0x00, 0x10, 0x06, 0x06, 0x1D};
const Frame LEFT{0xFF, 0x01, 0x00, 0x04, 0x06, 0x06, 0x11};
const Frame RIGHT{0xFF, 0x01, 0x00, 0x02, 0x06, 0x06, 0x0F};
const Frame UP_LEFT{0xFF, 0x01, 0x00, 0x0C, 0x06, 0x06, 0x19};
const Frame UP_RIGHT{0xFF, 0x01, 0x00, 0x0A, 0x06, 0x06, 0x17};
const Frame DOWN_LEFT{0xFF, 0x01, 0x00, 0x14, 0x06, 0x06, 0x21};
const Frame DOWN_RIGHT{0xFF, 0x01, 0x00, 0x12, 0x06, 0x06, 0x1F};
const Frame STOP{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
// The stop at speed that ends a movement or a zoom alone.
const Frame SPEED_STOP{0xFF, 0x01, 0x00, 0x00, 0x06, 0x06, 0x0D};
const Frame TELE{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21};
const Frame WIDE{0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41};
const Frame LEFT_AND_WIDE{0xFF, 0x01, 0x00, 0x44, 0x06, 0x06, 0x51};
const Frame FOCUS_NEAR{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02};
const Frame FOCUS_FAR{0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81};
const Frame IRIS_OPEN{0xFF, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03};
const Frame IRIS_CLOSE{0xFF, 0x01, 0x04, 0x00, 0x00, 0x00, 0x05};
// Extended commands: command 2 names the command, data 2 the number.
const Frame GO_TO_PRESET_0{0xFF, 0x01, 0x00, 0x07, 0x00, 0x00, 0x08};
const Frame GO_TO_PRESET_200{0xFF, 0x01, 0x00, 0x07, 0x00, 0xC8, 0xD0};
const Frame GO_TO_PRESET_255{0xFF, 0x01, 0x00, 0x07, 0x00, 0xFF, 0x07};
const Frame SET_PRESET_3{0xFF, 0x01, 0x00, 0x03, 0x00, 0x03, 0x07};
const Frame CLEAR_PRESET_3{0xFF, 0x01, 0x00, 0x05, 0x00, 0x03, 0x09};
// The camera numbers its auxiliaries from 1: ptzctl's aux N is its N + 1.
const Frame SET_AUX_1{0xFF, 0x01, 0x00, 0x09, 0x00, 0x01, 0x0B};
const Frame SET_AUX_2{0xFF, 0x01, 0x00, 0x09, 0x00, 0x02, 0x0C};
const Frame CLEAR_AUX_2{0xFF, 0x01, 0x00, 0x0B, 0x00, 0x02, 0x0E};
const Frame CLEAR_AUX_255{0xFF, 0x01, 0x00, 0x0B, 0x00, 0xFF, 0x0B};
// The tour is pattern 21; its stop breaks out of it with a pan at no speed.
const Frame RUN_PATTERN_21{0xFF, 0x01, 0x00, 0x23, 0x00, 0x15, 0x39};
const Frame TOUR_BREAK{0xFF, 0x01, 0x00, 0x02, 0x00, 0x00, 0x03};
const Frame AUTO_SCAN{0xFF, 0x01, 0x90, 0x00, 0x00, 0x00, 0x91};
// The menu opens by storing preset 95.
const Frame SET_PRESET_95{0xFF, 0x01, 0x00, 0x03, 0x00, 0x5F, 0x63};
const Frame RIGHT_AT_100{0xFF, 0x01, 0x00, 0x02, 0x3F, 0x3F, 0x81};
const Frame LEFT_AT_100{0xFF, 0x01, 0x00, 0x04, 0x3F, 0x3F, 0x83};
const Frame UP_TO_7{0xFF, 0x07, 0x00, 0x08, 0x06, 0x06, 0x1B};
const Frame CLEAR_PRESET_3_ON_7{0xFF, 0x07, 0x00, 0x05, 0x00, 0x03, 0x0F};

class Frames : public testing::TestWithParam<Row> {};

TEST_P(Frames, AreWhatTheCameraReceives) {
  const Row& row = GetParam();
  Line line;
  std::vector<std::string> args{"--port", line.path()};
  args.insert(args.end(), row.args.begin(), row.args.end());
  Child run = start(args);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, row.status) << ended.out << ended.err;
  const std::vector<Frame> frames = line.frames();
  if (!row.leaves_running) {
    EXPECT_EQ(hex(frames), hex(row.sent));
    return;
  }
  ASSERT_GT(frames.size(), row.sent.size()) << hex(frames);
  const std::vector<Frame> own(frames.begin(),
                               frames.begin() + static_cast<std::ptrdiff_t>(row.sent.size()));
  EXPECT_EQ(hex(own), hex(row.sent));
  // The address of the camera moved, in the stop's address and checksum.
  const std::uint8_t address = row.sent.front()[1];
  EXPECT_EQ(frames.back(), stop_frame(address)) << hex(frames);
}

INSTANTIATE_TEST_SUITE_P(
    Ptzctl, Frames,
    testing::Values(
        Row{"Up", {"up"}, {UP}, true}, Row{"Down", {"down"}, {DOWN}, true},
        Row{"Left", {"left"}, {LEFT}, true}, Row{"Right", {"right"}, {RIGHT}, true},
        Row{"UpLeft", {"up-left"}, {UP_LEFT}, true},
        // The module answers 1 for this direction alone, and that is done.
        Row{"UpRight", {"up-right"}, {UP_RIGHT}, true},
        Row{"DownLeft", {"down-left"}, {DOWN_LEFT}, true},
        Row{"DownRight", {"down-right"}, {DOWN_RIGHT}, true},
        Row{"Stop", {"right", "stop"}, {RIGHT, STOP}, false},
        Row{"MoveStop", {"left", "move-stop"}, {LEFT, SPEED_STOP}, false},
        Row{"Tele", {"tele"}, {TELE}, true}, Row{"Wide", {"wide"}, {WIDE}, true},
        Row{"ZoomStop", {"tele", "zoom-stop"}, {TELE, SPEED_STOP}, false},
        Row{"ZoomDuringAPan", {"left", "wide"}, {LEFT, LEFT_AND_WIDE}, true},
        Row{"FocusNear", {"focus-near"}, {FOCUS_NEAR}, true},
        Row{"FocusFar", {"focus-far"}, {FOCUS_FAR}, true},
        Row{"IrisOpen", {"iris-open"}, {IRIS_OPEN}, true},
        Row{"IrisClose", {"iris-close"}, {IRIS_CLOSE}, true},
        Row{"PresetGo", {"preset-go", "200"}, {GO_TO_PRESET_200}, false},
        Row{"PresetGoLowest", {"preset-go", "0"}, {GO_TO_PRESET_0}, false},
        Row{"PresetGoHighest", {"preset-go", "255"}, {GO_TO_PRESET_255}, false},
        Row{"PresetSet", {"preset-set", "3"}, {SET_PRESET_3}, false},
        Row{"PresetClear", {"preset-clear", "3"}, {CLEAR_PRESET_3}, false},
        Row{"AuxOn", {"aux", "1", "on"}, {SET_AUX_2}, false},
        Row{"AuxOff", {"aux", "1", "off"}, {CLEAR_AUX_2}, false},
        Row{"AuxOnAsDigit", {"aux", "0", "1"}, {SET_AUX_1}, false},
        Row{"AuxOffAsDigitHighest", {"aux", "254", "0"}, {CLEAR_AUX_255}, false},
        Row{"Tour", {"tour"}, {RUN_PATTERN_21}, false},
        Row{"TourStop", {"tour-stop"}, {TOUR_BREAK, STOP}, false},
        Row{"Scan", {"scan"}, {AUTO_SCAN}, false},
        Row{"MenuOpen", {"menu", "1"}, {SET_PRESET_95}, false},
        Row{"MenuFocusNear", {"menu", "2"}, {FOCUS_NEAR}, false},
        Row{"MenuFocusFar", {"menu", "3"}, {FOCUS_FAR}, false},
        // Not a menu request: refused with the script's other values, before
        // anything is sent.
        Row{"MenuOther", {"menu", "4"}, {}, false, 2},
        Row{"Speed", {"speed", "100", "right"}, {RIGHT_AT_100}, true},
        Row{"SpeedOption", {"--speed", "100", "left"}, {LEFT_AT_100}, true},
        Row{"AddressOption", {"--address", "7", "up"}, {UP_TO_7}, true},
        Row{"Address", {"address", "7", "preset-clear", "3"}, {CLEAR_PRESET_3_ON_7}, false},
        Row{"NothingOnTheLine", {"info", "wait", "0", "help"}, {}, false}),
    [](const testing::TestParamInfo<Row>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
