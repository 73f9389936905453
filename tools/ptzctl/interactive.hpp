// Driving the camera from the keyboard in a terminal.
#pragma once

#include <string>

#include "commands.hpp"
#include "simulation.hpp"

namespace ptzctl {

// Runs until `q` (returns 0) or end of input. The terminal's settings are
// put back on every way out, a signal included. `simulation` may be null.
int run_interactive(Session& session, Simulation* simulation, const std::string& line_name);

}  // namespace ptzctl
