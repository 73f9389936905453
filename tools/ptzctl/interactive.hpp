// Driving the camera from the keyboard in a terminal, full screen, with a
// live picture of the simulated camera when there is one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "simulation.hpp"

namespace ptzctl {

// Whether this build has the keyboard mode (it needs ncurses for the
// target; a cross build may have none).
[[nodiscard]] bool have_terminal_support();

// The keys and what they do, a line each: for the `?` screen, and joined
// with newlines for --help.
[[nodiscard]] std::vector<std::string> key_help_lines();
[[nodiscard]] std::string key_help();

// Runs until `q` (returns 0), the end of input or a signal that ends
// ptzctl. The terminal is put back as it was on every way out.
// `simulation` may be null; `speed` is the speed already set, if any.
int run_interactive(Session& session, Simulation* simulation, const std::string& line_name,
                    std::optional<int> speed);

}  // namespace ptzctl
