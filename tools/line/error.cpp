/*
 * Turns an errno value into the system's text for it.
 */
#include "line/error.hpp"

#include <cstring>

namespace line {

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace line
