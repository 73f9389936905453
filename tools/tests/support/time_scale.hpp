// How many times slower than this machine the tests run: qemu-arm and the
// emulated ARM board set VAZEDADA_TEST_TIME_SCALE (a whole number from 1
// to 100; 1 when unset or not one), and the tests' limits and settling
// waits are multiplied by it.
#pragma once

#include <cstdlib>

namespace support {

[[nodiscard]] inline int time_scale() {
  const char* text = std::getenv("VAZEDADA_TEST_TIME_SCALE");
  if (text == nullptr) {
    return 1;
  }
  char* end = nullptr;
  const long scale = std::strtol(text, &end, 10);
  constexpr long MOST = 100;
  return end != text && *end == '\0' && scale >= 1 && scale <= MOST ? static_cast<int>(scale) : 1;
}

}  // namespace support
