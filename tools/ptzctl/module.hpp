// Where ptzctl finds the module file, and what it says of itself. Loading
// it is the host kit's job (host/module_copy.hpp): a private copy for every
// camera.
#pragma once

#include <string>
#include <vector>

#include "host/entry_points.hpp"

namespace ptzctl {

// Where ptzctl at `program` looks for the module, in order: beside itself
// (a build tree), then the library directory of the installation it is
// part of (<prefix>/bin/ptzctl finds <prefix>/lib/vazedada.so).
[[nodiscard]] std::vector<std::string> module_candidates(const std::string& program);
// The first candidate for this program that exists; when none does, the
// plain file name, for the dynamic loader's search.
[[nodiscard]] std::string default_module_path();

// The module's name, version, vendor and configuration, on a few lines.
[[nodiscard]] std::string module_description(const vazedada::host::EntryPoints& module);

}  // namespace ptzctl
