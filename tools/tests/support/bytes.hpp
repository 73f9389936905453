// Byte strings as the tests build a line's traffic from pieces.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;

// The pieces one after the other.
inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace support
