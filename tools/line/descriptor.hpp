// Reads and writes on a descriptor that carry on after a signal and a
// short count, for lines, pipes and files alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "line/error.hpp"

namespace line {

// Writes all of `bytes`; 0 when done, else the errno of the failure
// (ENOSPC for a descriptor that takes nothing).
[[nodiscard]] int write_all(int fd, std::span<const std::uint8_t> bytes);

// Reads up to `count` bytes, short only at the end of the input; LineError
// naming `name` on a read error.
[[nodiscard]] std::vector<std::uint8_t> read_up_to(int fd, std::size_t count,
                                                   const std::string& name);

}  // namespace line
