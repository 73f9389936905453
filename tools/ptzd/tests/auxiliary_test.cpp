// The auxiliary commands ONVIF clients send: exactly what the PTZ node
// lists, as the camera numbers its outputs.
#include <gtest/gtest.h>

#include "ptzd/auxiliary_commands.hpp"

namespace {

using ptzd::parse_auxiliary_command;

// Commands match on their whole text: a leading zero ("Aux03"), lower case or a trailing space is
// enough for a refusal, so a parser that trims or reads the number loosely fails here.
TEST(AuxiliaryCommands, EachListedCommandSwitchesItsOutputAndNothingElseIsTaken) {
  struct Case {
    const char* text;
    int output;  // 0: refused
    // Not looked at in a refused row, where there is no result to compare it with.
    bool on;
  };
  const Case cases[] = {
      {"tt:Wiper|On", 1, true},   {"tt:Wiper|Off", 1, false},
      {"Aux1|On", 1, true},       {"Aux8|Off", 8, false},
      {"Aux3|On", 3, true},       {"Aux9|On", 0, false},  // not listed
      {"Aux0|On", 0, false},      {"Aux03|On", 0, false},
      {"aux3|on", 0, false},      {"Aux3|Toggle", 0, false},
      {"Aux3", 0, false},         {"tt:Wiper|On ", 0, false},
      {"tt:Washer|On", 0, false}, {"", 0, false},
  };
  for (const auto& c : cases) {
    const auto got = parse_auxiliary_command(c.text);
    if (c.output == 0) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    // An assertion rather than an expectation, because the next lines read through the optional,
    // which must hold a value.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->output, c.output) << c.text;
    EXPECT_EQ(got->on, c.on) << c.text;
  }
}

// Walks the published list itself, so a command added there without the parser taking it fails
// here.
TEST(AuxiliaryCommands, EveryListedCommandIsTakenAndFitsTheSchemasLength) {
  for (const auto& command : ptzd::auxiliary_commands()) {
    EXPECT_TRUE(parse_auxiliary_command(command).has_value()) << command;
    EXPECT_LE(command.size(), 128U) << command;
  }
}

}  // namespace
