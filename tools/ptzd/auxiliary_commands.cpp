/*
 * Builds the fixed list of command strings once, on first use, and turns a string from that list
 * back into an output number and a switch direction. The parser looks the text up in the list
 * first, so the slicing and digit arithmetic after it need no error checks.
 */
#include "ptzd/auxiliary_commands.hpp"

#include <algorithm>

namespace ptzd {

const std::vector<std::string>& auxiliary_commands() {
  static const std::vector<std::string> listed = [] {
    std::vector<std::string> commands{"tt:Wiper|On", "tt:Wiper|Off"};
    for (int output = FIRST_AUX; output <= LISTED_AUX; ++output) {
      commands.push_back("Aux" + std::to_string(output) + "|On");
      commands.push_back("Aux" + std::to_string(output) + "|Off");
    }
    return commands;
  }();
  return listed;
}

std::optional<AuxiliarySwitch> parse_auxiliary_command(std::string_view text) {
  const auto& listed = auxiliary_commands();
  if (std::find(listed.begin(), listed.end(), text) == listed.end()) {
    return std::nullopt;
  }
  const bool on = text.ends_with("|On");
  if (text.starts_with("tt:Wiper|")) {
    return AuxiliarySwitch{WIPER_AUX, on};
  }
  // "AuxN|On": the digits between the prefix and the bar.
  const auto digits = text.substr(3, text.find('|') - 3);
  // For "Aux8|Off" the bar is at index 4, so digits is "8" and output ends as 8.
  int output = 0;
  for (const char digit : digits) {
    output = output * 10 + (digit - '0');
  }
  return AuxiliarySwitch{output, on};
}

}  // namespace ptzd
