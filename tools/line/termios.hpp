// A serial line's settings: the speeds it takes, a raw 8N1 setup, and
// opening a serial device without it taking over the program.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <vector>

#include "line/error.hpp"

namespace line {

// The termios speed code for a rate in baud, when the line supports it.
[[nodiscard]] std::optional<speed_t> baud_code(unsigned baud);
[[nodiscard]] const std::vector<unsigned>& supported_bauds();
// The rate of a termios speed code, or 0 when unknown.
[[nodiscard]] unsigned baud_of_code(speed_t code);

// Makes `fd` a raw line: `speed` (a termios code), `char_size` (CS5 to CS8),
// no parity, one stop bit, receiver on, modem lines ignored.
void configure_raw(int fd, speed_t speed, tcflag_t char_size);

// Opens a serial device for reading and writing without making it the
// controlling terminal. Throws LineError with the reason.
[[nodiscard]] int open_device(const std::string& path);

}  // namespace line
