// The stops shared by the pan and tilt and the lens functions.
#pragma once

#include <cstdint>

#include "link/sender.hpp"

namespace vazedada::commands {

// Clears the movement, focus and iris records, sends the stop frame and,
// while a tour is recorded, the tour frame after it so the camera resumes
// its tour. Returns the stop frame's result; the tour frame's is not part of
// it. The caller holds the module lock and has applied the link guard.
[[nodiscard]] link::SendResult ptz_stop_all();

// Ends what the activity word records under `mask` (the movement, or the
// zoom) with the speed stop frame; -1 and nothing sent when nothing is
// recorded there or no link is bound. Takes the module lock itself.
[[nodiscard]] int end_recorded(std::uint32_t mask);

}  // namespace vazedada::commands
