// Every standard command bit and the extended commands, in words.
#include <gtest/gtest.h>

#include <string>

#include "pelco/decoder.hpp"

namespace {

// The four bytes between a frame's address and its checksum, in wire order, and the full
// description expected for them. The text is compared whole, so a change of wording in the decoder
// has to be made here too.
struct DecodeCase {
  std::uint8_t cmd1, cmd2, data1, data2;
  const char* text;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

// The description is made from the decoded fields, not from the frame, so each case tests the
// reading of the bits and the wording together. The address plays no part in the text and is
// checked by itself.
TEST_P(Decode, SaysWhatTheFrameMeans) {
  const DecodeCase& c = GetParam();
  const auto decoded = pelco::decode(pelco::make_frame(0x01, c.cmd1, c.cmd2, c.data1, c.data2));
  EXPECT_EQ(pelco::description(decoded), c.text);
  EXPECT_EQ(decoded.address, 0x01);
}

// These cases have the lowest bit of command 2 clear, so the other bits add up: 0x24 is 0x20 for
// zoom tele plus 0x04 for pan left. Data 1 is the pan speed and data 2 the tilt speed, each told
// only when its axis moves; above 0x3F a pan is turbo. Opposite directions cancel: 0x06 asks for
// left and right and reads as a stop. In command 1, 0x80 is the sense bit, which turns 0x10 or
// 0x08 from off to on: 0x90 is auto scan on, 0x10 alone auto scan off.
INSTANTIATE_TEST_SUITE_P(
    Standard, Decode,
    testing::Values(DecodeCase{0x00, 0x24, 0x24, 0x24, "pan left 0x24, zoom tele"},
                    DecodeCase{0x00, 0x02, 0x3F, 0x00, "pan right 0x3F"},
                    DecodeCase{0x00, 0x02, 0x40, 0x00, "pan right turbo"},
                    DecodeCase{0x00, 0x04, 0xFF, 0x00, "pan left turbo"},
                    DecodeCase{0x00, 0x08, 0x00, 0x20, "tilt up 0x20"},
                    DecodeCase{0x00, 0x14, 0x10, 0x11, "pan left 0x10, tilt down 0x11"},
                    DecodeCase{0x00, 0x40, 0x00, 0x00, "zoom wide"},
                    DecodeCase{0x01, 0x00, 0x00, 0x00, "focus near"},
                    DecodeCase{0x00, 0x80, 0x00, 0x00, "focus far"},
                    DecodeCase{0x02, 0x00, 0x00, 0x00, "iris open"},
                    DecodeCase{0x04, 0x00, 0x00, 0x00, "iris close"},
                    DecodeCase{0x00, 0x00, 0x00, 0x00, "stop"},
                    DecodeCase{0x00, 0x00, 0x06, 0x06, "stop (speeds 0x06 0x06)"},
                    DecodeCase{0x90, 0x00, 0x00, 0x00, "auto scan on"},
                    DecodeCase{0x10, 0x00, 0x00, 0x00, "auto scan off"},
                    DecodeCase{0x88, 0x00, 0x00, 0x00, "camera on"},
                    DecodeCase{0x08, 0x00, 0x00, 0x00, "camera off"},
                    DecodeCase{0x80, 0x00, 0x00, 0x00, "stop, sense bit"},
                    DecodeCase{0x00, 0x00, 0x00, 0x06, "stop (speeds 0x00 0x06)"},
                    DecodeCase{0x20, 0x00, 0x00, 0x00, "stop, reserved bits 0x20"},
                    DecodeCase{0x40, 0x00, 0x00, 0x00, "stop, reserved bits 0x40"},
                    DecodeCase{0x60, 0x02, 0x20, 0x00, "pan right 0x20, reserved bits 0x60"},
                    DecodeCase{0x00, 0x06, 0x10, 0x00,
                               "stop (speeds 0x10 0x00), pan left and right (ignored)"},
                    DecodeCase{0x04, 0xA0, 0x00, 0x00, "zoom tele, focus far, iris close"},
                    DecodeCase{0x01, 0x80, 0x00, 0x00, "stop, focus near and far (ignored)"},
                    // The unused bits of command 1 beside a switch, and the
                    // keyboard's speed bytes on a stop, whichever is set.
                    DecodeCase{0x28, 0x00, 0x00, 0x00, "camera off, reserved bits 0x20"},
                    DecodeCase{0xC0, 0x00, 0x00, 0x00, "stop, sense bit, reserved bits 0x40"},
                    DecodeCase{0x00, 0x00, 0x06, 0x00, "stop (speeds 0x06 0x00)"},
                    DecodeCase{0x00, 0x10, 0x40, 0x3F, "tilt down 0x3F"}));

// An odd command 2 makes the frame an extended command, so its bits are no longer directions: 0x03
// is set preset, not pan right. The number comes from data 2 and is written in decimal, 0x15 as
// 21; write character instead takes the column from data 1 and shows data 2 in hex. A byte the
// command has no use for is told only when it is not zero, while a code without a name shows both
// data bytes even at zero. Command 1 is such a spare byte here: 0x04 is reported as it stands, not
// as iris close.
INSTANTIATE_TEST_SUITE_P(
    Extended, Decode,
    testing::Values(DecodeCase{0x00, 0x03, 0x00, 0x07, "set preset 7"},
                    DecodeCase{0x00, 0x05, 0x00, 0x07, "clear preset 7"},
                    DecodeCase{0x00, 0x07, 0x00, 0xFF, "go to preset 255"},
                    DecodeCase{0x00, 0x09, 0x00, 0x02, "set aux 2"},
                    DecodeCase{0x00, 0x0B, 0x00, 0x02, "clear aux 2"},
                    DecodeCase{0x00, 0x0F, 0x00, 0x00, "remote reset"},
                    DecodeCase{0x00, 0x1F, 0x00, 0x01, "pattern start 1"},
                    DecodeCase{0x00, 0x21, 0x00, 0x01, "pattern stop 1"},
                    DecodeCase{0x00, 0x23, 0x00, 0x15, "run pattern 21"},
                    DecodeCase{0x00, 0x25, 0x00, 0x02, "zoom speed 2"},
                    DecodeCase{0x00, 0x27, 0x00, 0x03, "focus speed 3"},
                    DecodeCase{0x00, 0x2F, 0x00, 0x01, "auto gain 1"},
                    DecodeCase{0x00, 0x13, 0x00, 0x03, "zone end 3"},
                    DecodeCase{0x00, 0x17, 0x00, 0x00, "clear screen"},
                    DecodeCase{0x00, 0x19, 0x00, 0x02, "alarm acknowledge 2"},
                    DecodeCase{0x00, 0x1B, 0x00, 0x01, "zone scan on 1"},
                    DecodeCase{0x00, 0x1D, 0x00, 0x01, "zone scan off 1"},
                    DecodeCase{0x00, 0x29, 0x00, 0x00, "reset to defaults"},
                    DecodeCase{0x00, 0x2B, 0x00, 0x01, "auto focus 1"},
                    DecodeCase{0x00, 0x2D, 0x00, 0x02, "auto iris 2"},
                    DecodeCase{0x00, 0x31, 0x00, 0x01, "backlight compensation 1"},
                    DecodeCase{0x00, 0x33, 0x00, 0x01, "auto white balance 1"},
                    DecodeCase{0x00, 0x45, 0x00, 0x00, "query"},
                    DecodeCase{0x00, 0x45, 0x00, 0x07, "query (data 2 0x07)"},
                    DecodeCase{0x00, 0x47, 0x00, 0x00, "extended command 0x47 (data 0x00 0x00)"},
                    DecodeCase{0x00, 0x43, 0x00, 0x00, "extended command 0x43 (data 0x00 0x00)"},
                    DecodeCase{0x00, 0x11, 0x00, 0x03, "zone start 3"},
                    DecodeCase{0x00, 0x15, 0x05, 0x41, "write character 0x41 at column 5"},
                    // Bytes the command wants zero, shown when they are not.
                    DecodeCase{0x00, 0x07, 0x05, 0x01, "go to preset 1 (data 1 0x05)"},
                    DecodeCase{0x00, 0x0F, 0x00, 0x02, "remote reset (data 2 0x02)"},
                    DecodeCase{0x00, 0x5F, 0x01, 0x02, "extended command 0x5F (data 0x01 0x02)"},
                    DecodeCase{0x04, 0x03, 0x00, 0x01, "set preset 1 (command 1 0x04)"}));

// Checks the fields themselves, since the descriptions compared above could read well while a
// field that scripts use is wrong.
TEST(Decode, FillsTheFieldsScriptsRead) {
  const auto pan = pelco::decode(pelco::make_frame(0x03, 0x00, 0x2A, 0x12, 0x34));
  EXPECT_FALSE(pan.extended);
  EXPECT_EQ(pan.address, 0x03);
  // 0x2A is 0x20 + 0x08 + 0x02: zoom tele, tilt up and pan right, hence the three ones, with focus
  // and iris left at 0. The two speeds differ so that swapping them would show.
  EXPECT_EQ(pan.motion, (pelco::Motion{1, 1, 1, 0, 0, 0x12, 0x34}));

  const auto preset = pelco::decode(pelco::make_frame(0x03, 0x00, 0x07, 0x00, 0x09));
  EXPECT_TRUE(preset.extended);
  EXPECT_EQ(preset.ext_command, pelco::EXT_GO_TO_PRESET);
  // The field keeps the raw data byte, with nothing added or taken away.
  EXPECT_EQ(preset.ext_data2, 9);

  const auto query = pelco::decode(pelco::make_frame(0x03, 0x00, 0x45, 0x00, 0x00));
  EXPECT_EQ(query.ext_command, pelco::EXT_QUERY);
  // With the line before, this pins the constant to its value on the wire; compared with the
  // constant alone, a wrong value shared by both sides would pass.
  EXPECT_EQ(query.ext_command, 0x45);
  EXPECT_STREQ(pelco::extended_name(0x45), "query");
  // A code without a name gives an empty string, not a null pointer, which EXPECT_STREQ would tell
  // apart.
  EXPECT_STREQ(pelco::extended_name(0x43), "");

  // 0x68 is 0x40 + 0x20 + 0x08. The reserved bits stay in their places, giving 0x60, and do not
  // disturb the camera bit, which means off because the sense bit is clear.
  const auto reserved = pelco::decode(pelco::make_frame(0x01, 0x68, 0x00, 0x00, 0x00));
  EXPECT_EQ(reserved.reserved_bits, 0x60);
  EXPECT_EQ(reserved.camera, pelco::Switch::OFF);

  // 0x90 is the sense bit 0x80 with the scan bit 0x10. The camera bit 0x08 is clear, so the camera
  // is unchanged, not off: a switch has three states, and the sense bit counts only for one whose
  // own bit is set.
  const auto scan = pelco::decode(pelco::make_frame(0x01, 0x90, 0x00, 0x00, 0x00));
  EXPECT_TRUE(scan.sense);
  EXPECT_EQ(scan.auto_scan, pelco::Switch::ON);
  EXPECT_EQ(scan.camera, pelco::Switch::UNCHANGED);
}

}  // namespace
