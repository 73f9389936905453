// What ptzctl's position tests share: the query and reply frames, the exit
// status of a dome that does not answer, and ptzctl run to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/ptzctl_run.hpp"

namespace ptzctl_position {

using namespace ptzctl_run;
using Bytes = std::vector<std::uint8_t>;

inline constexpr int UNANSWERED = 3;
inline constexpr std::uint8_t QUERY_PAN = 0x51;
inline constexpr std::uint8_t REPLY_PAN = 0x59;

inline Frame frame(std::uint8_t address, std::uint8_t command, std::uint16_t word) {
  Frame bytes{0xFF,
              address,
              0,
              command,
              static_cast<std::uint8_t>(word >> 8),
              static_cast<std::uint8_t>(word & 0xFF),
              0};
  bytes[6] = static_cast<std::uint8_t>(bytes[1] + bytes[2] + bytes[3] + bytes[4] + bytes[5]);
  return bytes;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs ptzctl's commands to its end.
inline Ended run_ptzctl(const std::vector<std::string>& args) {
  Child run = start(args);
  return finish(run);
}

}  // namespace ptzctl_position
