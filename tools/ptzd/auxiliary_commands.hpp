// The camera's auxiliary outputs as ONVIF clients name them. ptzd numbers
// an output as the camera does (1 to 255, what its menu and wiring call
// aux 1); the JSON API takes the same numbers. The PTZ node offers the
// wiper by ONVIF's own name, on aux 1 where most domes wire it, and the
// first few outputs by number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ptzd {

inline constexpr int FIRST_AUX = 1;
inline constexpr int LAST_AUX = 255;
inline constexpr int WIPER_AUX = 1;
// Pelco D domes have a handful of outputs; the node lists these.
inline constexpr int LISTED_AUX = 8;

struct AuxiliarySwitch {
  int output = 0;
  bool on = false;
};

// Every command the PTZ node lists: "tt:Wiper|On", "tt:Wiper|Off",
// "Aux1|On", "Aux1|Off", ... "Aux8|Off".
[[nodiscard]] const std::vector<std::string>& auxiliary_commands();

// One of those, exactly as listed; nothing for anything else.
[[nodiscard]] std::optional<AuxiliarySwitch> parse_auxiliary_command(std::string_view text);

}  // namespace ptzd
