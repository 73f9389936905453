// The line speed option of the tools (--baud): only the rates the line
// room can set a port to.
#pragma once

#include <string_view>

#include "cli/parsed.hpp"

namespace cli {

// The rate in `text`, or "unsupported baud rate 'TEXT' (supported: 300 ...
// 230400)".
Parsed<unsigned> parse_baud(std::string_view text);

// The same as an option: a bad rate ends the program with
// "TOOL: --baud: unsupported baud rate ..." (exit 2).
unsigned baud_option(std::string_view tool, std::string_view text);

}  // namespace cli
