// ptzctl's command line: its options, checked whole before anything is
// loaded or sent, and its --help.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/addresses.hpp"
#include "line/rs485.hpp"

namespace ptzctl {

// The module's range, under ptzctl's older names.
inline constexpr int MIN_ADDRESS = vazedada::host::FIRST_ADDRESS;
inline constexpr int MAX_ADDRESS = vazedada::host::LAST_ADDRESS;
inline constexpr int MAX_SPEED = 100;
inline constexpr int MAX_REPLY_WAIT_MS = 10000;
inline constexpr int MAX_RS485_DELAY_MS = 1000;

struct Options {
  std::string module;
  std::string port;
  std::optional<unsigned> baud;  // none: the module's own (2400)
  std::vector<int> addresses;    // empty: camera 1
  std::optional<int> speed;
  std::string script;
  bool interactive = false;
  bool simulate = false;
  bool rs485 = false;  // the driver's RS-485 mode, with these delays
  line::Rs485Delays rs485_delays;
  std::chrono::milliseconds reply_wait{100};
  std::vector<std::string> words;
};

// Parses argv; a bad option ends the program with a one-line message and
// exit status 2, --help and --version end it with 0.
[[nodiscard]] Options parse_options(int argc, char** argv);

}  // namespace ptzctl
