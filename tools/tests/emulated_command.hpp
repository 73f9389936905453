// The command line that starts one of the tools from a test: in a cross
// build, behind the emulator the build runs ARM programs with
// (TOOLS_EMULATOR, its words joined by '|'), so the tests run the same
// there as natively.
#pragma once

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#ifndef TOOLS_EMULATOR
#error "the test's build must define TOOLS_EMULATOR (empty for a native build)"
#endif

inline std::vector<std::string> emulated_command(std::vector<std::string> program_and_args) {
  std::vector<std::string> full;
  std::istringstream emulator(TOOLS_EMULATOR);
  for (std::string part; std::getline(emulator, part, '|');) {
    if (!part.empty()) {
      full.push_back(part);
    }
  }
  full.insert(full.end(), program_and_args.begin(), program_and_args.end());
  return full;
}

// In a forked child whose descriptors are set up: runs `command` (as built
// by emulated_command), or ends the child with 127 when it cannot.
[[noreturn]] inline void exec_command(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& arg : command) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}
