// What the module says of itself. Finding the file is the host kit's
// (host/module_path.hpp), as is loading it (host/module_copy.hpp): a
// private copy for every camera.
#pragma once

#include <string>

#include "host/entry_points.hpp"
#include "host/module_path.hpp"

namespace ptzctl {

// Where ptzctl finds the module when --module does not say: where every
// program of the tools looks.
using vazedada::host::default_module_path;

// The module's name, version, vendor and configuration, on a few lines.
[[nodiscard]] std::string module_description(const vazedada::host::EntryPoints& module);

}  // namespace ptzctl
