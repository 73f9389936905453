// The signals that end ptzcam (SIGINT, SIGTERM, SIGHUP). They are blocked
// from the start, so one that comes while a line is being opened is not
// lost, and let in only while ptzcam waits (ppoll with waiting_mask()), so
// one never slips in between a check and the wait. A signal is noted, and
// whatever is listening or sending winds up in order.
#pragma once

#include <csignal>

namespace ptzcam {

void install_stop_signals();

// The signal that asked ptzcam to end, or 0.
[[nodiscard]] int stop_signal();

// The mask to wait with: the stop signals let in.
[[nodiscard]] const sigset_t& waiting_mask();

// Lets the stop signals in for good (reading a file does not wait).
void unblock_stop_signals();

// Ends the program by `signal_number` itself, as a program killed by it
// would end (a shell sees 128 + N). For an interrupted job whose caller must
// know it was cut off.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace ptzcam
