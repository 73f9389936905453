// A two-wire RS-485 line's direction driven by the serial driver: RTS is
// raised while a frame goes out and dropped after, so the domes' replies
// can be heard. Only drivers with a kernel RS-485 mode have it: most USB
// adapters switch on their own, a pseudo-terminal has none.
#pragma once

#include <string>

#include "line/error.hpp"

namespace line {

struct Rs485Delays {
  unsigned before_send_ms = 0;  // RTS up this long before the first bit
  unsigned after_send_ms = 0;   // and held this long after the last
};

// Turns the driver's RS-485 mode on for `fd` (RTS on send, low after).
// Throws LineError naming `name` when the driver has no such mode, or
// refuses it.
void enable_rs485(int fd, const std::string& name, const Rs485Delays& delays = {});

}  // namespace line
