// Where a program of the tools finds the module when it is not told: the
// same places, in the same order, for every program.
#pragma once

#include <string>
#include <vector>

namespace vazedada::host {

inline constexpr const char* MODULE_FILE = "vazedada.so";

// Where the program at `program` looks for the module, in order: beside
// itself (a build tree), then the library directory of the installation
// it is part of (<prefix>/bin/ptzctl finds <prefix>/lib/vazedada.so).
[[nodiscard]] std::vector<std::string> module_candidates(const std::string& program);

// The first candidate for the running program that exists (a file there
// that cannot be read is still the one meant, and its load says why),
// without "bin/../"; when none does, the plain file name, for the dynamic
// loader's search (LD_LIBRARY_PATH, its cache, /usr/lib).
[[nodiscard]] std::string default_module_path();

}  // namespace vazedada::host
