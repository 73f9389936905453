// Waiting for something another thread or process brings about: asked
// every few milliseconds, with a generous bound, since a loaded machine or
// an emulator may take long; only a failing test waits it out.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace support {

// Whether `holds` comes true within `wait`.
inline bool eventually(const std::function<bool()>& holds,
                       std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace support
