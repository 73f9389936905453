// ptzctl's command line: its options, checked whole before anything is
// loaded or sent, and its --help.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ptzctl {

inline constexpr int MIN_ADDRESS = 1;
inline constexpr int MAX_ADDRESS = 100;
inline constexpr int MAX_SPEED = 100;

struct Options {
  std::string module;
  std::string port;
  std::optional<unsigned> baud;  // none: the module's own (2400)
  std::vector<int> addresses;    // empty: camera 1
  std::optional<int> speed;
  std::string script;
  bool interactive = false;
  bool simulate = false;
  std::vector<std::string> words;
};

// Parses argv; a bad option ends the program with a one-line message and
// exit status 2, --help and --version end it with 0.
[[nodiscard]] Options parse_options(int argc, char** argv);

// "1,2,5", "1-8" or both mixed ("1-3,7"): each address once, 1 to 100.
// A bad list ends the program as a bad option does.
[[nodiscard]] std::vector<int> address_list(const std::string& text);

}  // namespace ptzctl
