/*
 * Plays the cameras at the far end of a pseudo-terminal and draws where one of them points.
 * collect() writes a marker byte into the port's end, reads the master end until the marker comes
 * out, and feeds the bytes before it to the monitor, whose callback fills lines_. The monitor's
 * time is seconds since the first bytes came, and stays at 0 until then. camera_picture() shares
 * none of this state: it turns a position into lines of text.
 */
#include "ptzctl/simulation.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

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

Simulation::Simulation() : pty_(line::open_pty()) {
  // The callback holds this object's address, so a Simulation has to stay where it was made.
  monitor_ = std::make_unique<pelco::Monitor>(
      [this](const pelco::MonitorEvent& event) { lines_.push_back(pelco::event_line(event)); });
}

double Simulation::now() const {
  if (!start_) {
    return 0.0;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - *start_).count();
}

void Simulation::tick() { monitor_->advance(now()); }

std::vector<std::string> Simulation::collect(int port_fd) {
  lines_.clear();
  if (::write(port_fd, &CALL_MARKER, 1) != 1) {
    throw line::LineError("cannot write to the simulated line: " + line::errno_text(errno));
  }
  std::vector<std::uint8_t> received;
  std::array<std::uint8_t, 256> buffer{};
  bool marked = false;
  while (!marked) {
    pollfd wanted{pty_.master, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, MARKER_TIMEOUT_MS);
    if (ready < 0 && errno == EINTR) {
      // An interrupted poll starts again with the full timeout.
      continue;
    }
    if (ready <= 0) {
      // Without a marker in time, what has come so far is still fed to the monitor below.
      break;
    }
    const ssize_t got = ::read(pty_.master, buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    for (ssize_t i = 0; i < got && !marked; ++i) {
      const std::uint8_t byte = buffer[static_cast<std::size_t>(i)];
      // Inside a frame a zero is data. It is the marker only when the bytes in hand make up whole
      // frames, or when there are none yet, as after a call that wrote nothing.
      if (byte == CALL_MARKER && received.size() % pelco::FRAME_SIZE == 0) {
        marked = true;
      } else {
        received.push_back(byte);
      }
    }
  }
  // Set before now() is asked below, so the first bytes are fed at about second 0.
  if (!start_ && !received.empty()) {
    start_ = std::chrono::steady_clock::now();
  }
  monitor_->feed(received, now());
  return lines_;
}

std::vector<std::string> Simulation::camera_lines() const {
  std::vector<std::string> lines;
  for (const auto& [address, camera] : monitor_->bus().cameras()) {
    lines.push_back(pelco::camera_line(address, camera.state()));
  }
  return lines;
}

const pelco::CameraState* Simulation::camera(int address) const {
  const auto& cameras = monitor_->bus().cameras();
  const auto found = cameras.find(address);
  return found == cameras.end() ? nullptr : &found->second.state();
}

namespace {

constexpr int DIAL_CENTRE_ROW = DIAL_ROWS / 2;
constexpr int DIAL_CENTRE_COLUMN = DIAL_COLUMNS / 2;
constexpr double DIAL_RADIUS_ROWS = DIAL_CENTRE_ROW;
// Terminal cells are about twice as high as wide.
constexpr double DIAL_RADIUS_COLUMNS = DIAL_RADIUS_ROWS * 2.2;
constexpr int DIAL_OUTLINE_STEP = 15;  // degrees between the outline's dots
constexpr double FULL_TURN = 360.0;

struct Cell {
  int row;
  int column;
};

// The cell at `fraction` of the dial's radius in direction `degrees`.
Cell dial_cell(double degrees, double fraction) {
  // 0 degrees points up and angles run clockwise: 90 at fraction 1.0 gives row 4 and column 11 + 9
  // = 20, the 8.8 columns of radius being rounded.
  const double radians = degrees * std::numbers::pi / (FULL_TURN / 2);
  return {DIAL_CENTRE_ROW -
              static_cast<int>(std::lround(fraction * DIAL_RADIUS_ROWS * std::cos(radians))),
          DIAL_CENTRE_COLUMN +
              static_cast<int>(std::lround(fraction * DIAL_RADIUS_COLUMNS * std::sin(radians)))};
}

std::string bar(const char* name, double percent) {
  const double clamped = pelco::clamp_lens(percent);
  // Half of LENS_MAX fills 10 of the 20 cells. The clamp matters: with more than BAR_WIDTH filled,
  // the unsigned subtraction below would wrap to a huge count.
  const auto filled = static_cast<std::size_t>(std::lround(clamped * BAR_WIDTH / pelco::LENS_MAX));
  std::string text = name;
  text.resize(6, ' ');
  text += '[';  // not "[" + ...: see cli::option_name
  text.append(filled, '#');
  text.append(BAR_WIDTH - filled, '.');
  text += ']';
  std::array<char, 16> value{};
  std::snprintf(value.data(), value.size(), " %5.1f%%", clamped);
  return text + value.data();
}

}  // namespace

std::vector<std::string> camera_picture(const pelco::Position& position) {
  std::vector<std::string> dial(DIAL_ROWS, std::string(DIAL_COLUMNS, ' '));
  const auto put = [&dial](Cell cell, char c) {
    if (cell.row >= 0 && cell.row < DIAL_ROWS && cell.column >= 0 && cell.column < DIAL_COLUMNS) {
      dial[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.column)] = c;
    }
  };
  // Later marks overwrite earlier ones, so the outline goes first and the pointer's tip and the
  // centre stay visible.
  for (int degrees = 0; degrees < static_cast<int>(FULL_TURN); degrees += DIAL_OUTLINE_STEP) {
    put(dial_cell(degrees, 1.0), '.');
  }
  const double pan = pelco::wrap_pan(position.pan);
  for (const double fraction : {0.35, 0.7}) {
    put(dial_cell(pan, fraction), '*');
  }
  put(dial_cell(pan, 1.0), '@');
  put({DIAL_CENTRE_ROW, DIAL_CENTRE_COLUMN}, '+');

  // Tilt: +90 on the top row, -90 on the bottom one.
  const double tilt = std::clamp(position.tilt, pelco::TILT_MIN, pelco::TILT_MAX);
  // Row 0 is the highest tilt and each row is 22.5 degrees: +45 lands on row 2, level on row 4.
  const auto marker = static_cast<int>(std::lround(
      (pelco::TILT_MAX - tilt) / (pelco::TILT_MAX - pelco::TILT_MIN) * (DIAL_ROWS - 1)));
  std::vector<std::string> picture;
  std::array<char, 32> number{};
  std::snprintf(number.data(), number.size(), "pan %5.1f", pan);
  std::string heading = number.data();
  heading.resize(TILT_COLUMN - 2, ' ');
  std::snprintf(number.data(), number.size(), "tilt %+5.1f", tilt);
  picture.push_back(heading + number.data());
  for (int row = 0; row < DIAL_ROWS; ++row) {
    std::string text = dial[static_cast<std::size_t>(row)];
    // 25 columns, three for the label and two for the mark put the scale's '|' or '#' in column
    // TILT_COLUMN, 29 counted from 0.
    text.resize(TILT_COLUMN - 4, ' ');
    text += row == 0 ? "+90" : (row == DIAL_ROWS - 1 ? "-90" : "   ");
    text += row == marker ? "<#" : " |";
    picture.push_back(text);
  }
  picture.push_back(bar("zoom", position.zoom));
  picture.push_back(bar("focus", position.focus));
  picture.push_back(bar("iris", position.iris));
  return picture;
}

}  // namespace ptzctl
