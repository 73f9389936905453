// The fuzzer's input read as a call sequence: operation bytes, and 32-bit
// arguments each picked from the values hosts get wrong or spelled out
// (the format is described at the top of module_fuzzer.cpp).
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace module_fuzz {

// Values hosts get wrong, and the request codes.
inline constexpr std::array<std::int32_t, 24> INTERESTING{
    INT_MIN, -256, -1, 0,   1,   2,   3,   4,   7,     8,     9,     10,
    11,      55,   91, 100, 101, 254, 255, 256, 0x400, 0x800, 0x3FF, INT_MAX};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return at_ >= size_; }

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  std::int32_t value() {
    const std::uint8_t tag = byte();
    if (tag < 0x80) {
      return INTERESTING[tag % INTERESTING.size()];
    }
    std::uint32_t raw = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      raw |= static_cast<std::uint32_t>(byte()) << shift;
    }
    return static_cast<std::int32_t>(raw);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace module_fuzz
