// Driving the camera from the keyboard in a terminal, full screen, with a
// live picture of the simulated camera when there is one.
#pragma once

#include <optional>
#include <string>

#include "ptzctl/keys.hpp"
#include "ptzctl/session.hpp"
#include "ptzctl/simulation.hpp"

namespace ptzctl {

// Runs until `q` (returns 0), the end of input or a signal that ends
// ptzctl; a line that goes away is shown and the keys stay until `q`. The terminal is put back as
// it was on every way out, and before Ctrl-Z suspends ptzctl (the cameras stopped first).
// `simulation` may be null; `speed` is the speed already set, if any.
int run_interactive(Session& session, Simulation* simulation, const std::string& line_name,
                    std::optional<int> speed);

}  // namespace ptzctl
