// When a failed read or write means the line itself is gone, rather than
// one call failing on a line that is still there.
#pragma once

namespace line {

// True for the reasons a port gives once it is no longer there:
//   EIO         a terminal hung up, a USB adapter unplugged while open, a
//               pseudo-terminal whose other side closed
//   ENXIO       the device behind the node is gone (unplugged adapter)
//   ENODEV      the same, as some drivers report it
//   EPIPE       a pipe or socket line whose reader went away
//   ECONNRESET  a socket line its peer reset
//   EBADF       the descriptor itself was closed under the line
// False for a line that is still there: 0 (a refusal, no system reason),
// EINTR and EAGAIN (try again), and the rest (an argument or resource
// error of the one call).
[[nodiscard]] bool is_lost(int error_number);

}  // namespace line
