/*
 * Matches the error number against a fixed list; anything not listed, zero included, gives false.
 */
#include "line/lost.hpp"

#include <cerrno>

namespace line {

bool is_lost(int error_number) {
  switch (error_number) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE:
    case ECONNRESET:
    case EBADF:
      return true;
    default:
      return false;
  }
}

}  // namespace line
