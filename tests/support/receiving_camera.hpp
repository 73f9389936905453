// The camera end of a port read all the while on a thread of its own, as a
// camera would, so that host threads writing to a pipe never fill it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "support/frames.hpp"
#include "support/port.hpp"

namespace vazedada::testing {

class ReceivingCamera {
 public:
  explicit ReceivingCamera(Port& port, std::uint8_t address = 1)
      : port_(port), frames_(address), reader_([this] { read_until_stopped(); }) {}
  ~ReceivingCamera() { static_cast<void>(stop()); }
  ReceivingCamera(const ReceivingCamera&) = delete;
  ReceivingCamera& operator=(const ReceivingCamera&) = delete;

  // Stops reading, takes in what is still on the line, and returns all that
  // arrived. Call after the writers are done.
  const ReceivedFrames& stop() {
    if (reader_.joinable()) {
      done_ = true;
      reader_.join();
      frames_.receive(port_.take_bytes());
    }
    return frames_;
  }

 private:
  void read_until_stopped() {
    while (!done_.load()) {
      const Bytes bytes = port_.take_bytes();
      frames_.receive(bytes);
      if (bytes.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  Port& port_;
  ReceivedFrames frames_;
  std::atomic<bool> done_{false};
  std::thread reader_;  // last: starts once everything it reads is built
};

}  // namespace vazedada::testing
