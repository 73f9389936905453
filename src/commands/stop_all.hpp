// Stop everything: shared by ptz_set_move and ptz_set_control.
#pragma once

#include "link/sender.hpp"

namespace vazedada::commands {

// Clears the movement, focus and iris records, sends the stop frame and,
// while a tour is recorded, the tour frame after it so the camera resumes
// its tour. Returns the stop frame's result; the tour frame's is not part of
// it. The caller holds the module lock and has applied the link guard.
[[nodiscard]] link::SendResult ptz_stop_all();

}  // namespace vazedada::commands
