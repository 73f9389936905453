// The commands that ask a dome where it is, send it to a position, and
// find the domes that answer on a bus.
#pragma once

#include <vector>

#include "ptzctl/commands.hpp"

namespace ptzctl {

// A dome that did not answer: the exit status says so apart from other
// failures.
inline constexpr int EXIT_UNANSWERED = 3;

// position, goto and bus-scan, appended to the command table.
void add_position_commands(std::vector<CommandEntry>& table);

}  // namespace ptzctl
