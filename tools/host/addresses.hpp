// The camera addresses the module drives: one range for the kit, every
// tool's address options and ptzd's camera lists.
#pragma once

namespace vazedada::host {

inline constexpr int FIRST_ADDRESS = 1;
inline constexpr int LAST_ADDRESS = 100;

}  // namespace vazedada::host
