#include "simulation.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace ptzctl {
namespace {

// Written by the host after each call, behind the module's frames. Every
// frame starts with the sync byte, so a zero where a frame would start can
// only be this marker: all that the call wrote has arrived before it.
constexpr std::uint8_t CALL_MARKER = 0x00;
// How long to wait for the marker before giving up on it (a call that cut a
// frame short would leave it misplaced).
constexpr int MARKER_TIMEOUT_MS = 2000;

}  // namespace

Simulation::Simulation(bool real_time)
    : real_time_(real_time), start_(std::chrono::steady_clock::now()), pty_(pelco::open_pty()) {
  monitor_ = std::make_unique<pelco::Monitor>(
      [this](const pelco::MonitorEvent& event) { lines_.push_back(pelco::event_line(event)); });
}

double Simulation::now() const {
  if (real_time_) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  return script_time_;
}

void Simulation::wait(int ms) { script_time_ += ms / 1000.0; }

void Simulation::tick() { monitor_->advance(now()); }

std::vector<std::string> Simulation::collect(int port_fd) {
  lines_.clear();
  if (::write(port_fd, &CALL_MARKER, 1) != 1) {
    throw pelco::LineError("cannot write to the simulated line: " + pelco::errno_text(errno));
  }
  std::vector<std::uint8_t> received;
  std::array<std::uint8_t, 256> buffer{};
  bool marked = false;
  while (!marked) {
    pollfd wanted{pty_.master, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, MARKER_TIMEOUT_MS);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      break;
    }
    const ssize_t got = ::read(pty_.master, buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    for (ssize_t i = 0; i < got && !marked; ++i) {
      const std::uint8_t byte = buffer[static_cast<std::size_t>(i)];
      if (byte == CALL_MARKER && received.size() % pelco::FRAME_SIZE == 0) {
        marked = true;
      } else {
        received.push_back(byte);
      }
    }
  }
  monitor_->feed(received, now());
  return lines_;
}

std::string Simulation::camera_lines() const {
  std::string text;
  for (const auto& [address, camera] : monitor_->bus().cameras()) {
    text += pelco::camera_line(address, camera.state()) + "\n";
  }
  return text;
}

}  // namespace ptzctl
