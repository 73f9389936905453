// The signals that end ptzctl (SIGINT, SIGTERM, SIGHUP, SIGQUIT) do not end it at
// once: they are noted, whatever is waiting or reading returns, the camera
// is stopped, and only then does ptzctl end as the signal asked. Ctrl-Z
// (SIGTSTP) is noted the same way: the front end stops the cameras and puts
// the terminal back, and only then is ptzctl suspended.
#pragma once

namespace ptzctl {

// Installs the handlers, without SA_RESTART, so a sleep or a read in
// progress returns early.
void catch_stop_signals();

// The signal that asked ptzctl to end, or 0.
[[nodiscard]] int stop_signal();

// Whether Ctrl-Z (SIGTSTP) came in since the last suspend_now().
[[nodiscard]] bool suspend_asked();

// Suspends ptzctl as SIGTSTP would have at once; returns once it is
// continued (fg, SIGCONT).
void suspend_now();

}  // namespace ptzctl
