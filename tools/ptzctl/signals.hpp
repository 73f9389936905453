// The signals that end ptzctl (SIGINT, SIGTERM, SIGHUP, SIGQUIT) do not end it at
// once: they are noted, whatever is waiting or reading returns, the camera
// is stopped, and only then does ptzctl end as the signal asked.
#pragma once

namespace ptzctl {

// Installs the handlers, without SA_RESTART, so a sleep or a read in
// progress returns early.
void catch_stop_signals();

// The signal that asked ptzctl to end, or 0.
[[nodiscard]] int stop_signal();

}  // namespace ptzctl
