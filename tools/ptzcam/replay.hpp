// Sending a recording back out into a serial device or a new pseudo-terminal
// at its own timing. Cut off by a stop signal, a replay does not leave a
// camera moving: the frame on its way is finished, every camera the replay
// set going gets a stop frame, and the report says how far it got.
#pragma once

#include "ptzcam/options.hpp"
#include "ptzcam/output.hpp"

namespace ptzcam {

// Replays options.replay. Returns the stop signal that cut the replay off,
// or 0 when it was sent whole. Throws line::LineError or OutputError.
int replay(const Options& options, Output& output);

}  // namespace ptzcam
