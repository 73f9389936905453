// Byte streams of whole frames, for the Pelco D library's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "pelco/framer.hpp"

namespace frame_bytes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes frame(std::uint8_t address, std::uint8_t cmd1, std::uint8_t cmd2, std::uint8_t data1,
                   std::uint8_t data2) {
  const auto bytes = pelco::make_frame(address, cmd1, cmd2, data1, data2);
  return {bytes.begin(), bytes.end()};
}

inline void add(Bytes& stream, const Bytes& part) {
  stream.insert(stream.end(), part.begin(), part.end());
}

}  // namespace frame_bytes
