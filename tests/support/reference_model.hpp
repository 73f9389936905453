// The module as its header describes it, written without looking at its
// code: what it has been told, what it must send, and what a failing write
// does to it (a movement or zoom whose frame failed is not recorded). Bytes
// are modelled for two ports, A and any other, so that a rebind shows where
// frames went. Plain code without GoogleTest: the fuzzer checks every call
// against it, and the bad-input sweep takes its expected frames from it.
#pragma once

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/frames.hpp"
#include "support/syscall_faults.hpp"
#include "vazedada.h"

namespace vazedada::testing {

// A descriptor no process can have open: writes to it fail with EBADF.
inline constexpr int CLOSED_FD = INT_MAX;

// The model's port: any descriptor will do, frames to it are the camera's.
inline constexpr int MODEL_PORT = 3;

enum class Move { none, left, right, up, down, left_up, right_up, left_down, right_down };
enum class Zoom { none, tele, wide };

inline std::uint8_t direction_bits(Move move) {
  switch (move) {
    case Move::left:
      return 0x04;
    case Move::right:
      return 0x02;
    case Move::up:
      return 0x08;
    case Move::down:
      return 0x10;
    case Move::left_up:
      return 0x0C;
    case Move::right_up:
      return 0x0A;
    case Move::left_down:
      return 0x14;
    case Move::right_down:
      return 0x12;
    case Move::none:
      break;
  }
  return 0x00;
}

// Left wins over right, up over down; no up, left or right bit moves down.
inline Move direction_of(std::int32_t request) {
  const auto bits = static_cast<std::uint32_t>(request);
  const bool up = (bits & PTZ_MOVE_UP) != 0;
  const bool down = (bits & PTZ_MOVE_DOWN) != 0;
  if ((bits & PTZ_MOVE_LEFT) != 0) {
    return up ? Move::left_up : down ? Move::left_down : Move::left;
  }
  if ((bits & PTZ_MOVE_RIGHT) != 0) {
    return up ? Move::right_up : down ? Move::right_down : Move::right;
  }
  return up ? Move::up : Move::down;
}

// The write plan as the interposer applies it: `passing` writes through,
// then `failing` writes fail with `error`.
struct WritePlan {
  int passing = -1;
  int failing = 0;
  int error = 0;

  // 0 for a write that goes through, else its errno.
  int next() {
    if (passing == 0 && failing > 0) {
      if (--failing == 0) {
        passing = -1;
      }
      return error;
    }
    if (passing > 0) {
      --passing;
    }
    return 0;
  }
};

struct Expected {
  Bytes a;
  Bytes b;
  std::string stderr_text;
  bool bytes_dropped = false;  // a write returned 0: the byte is lost, silently
};

class ReferenceModel {
 public:
  explicit ReferenceModel(int port_a) : port_a_(port_a) {}

  int fd = -1;
  std::int32_t address = -1;
  std::uint8_t speed = 0x06;
  Move move = Move::none;
  Zoom zoom = Zoom::none;
  bool tour = false;
  WritePlan plan;
  Expected out;

  [[nodiscard]] bool bound() const { return fd >= 0; }

  // One frame, one byte per write: an interrupted write is repeated; a write
  // that returns 0 counts as done; any other failure drops the rest of the
  // frame. The ports here are blocking, so one that cannot take the byte
  // (EAGAIN) has run out of its send timeout, and that fails the frame too.
  bool send(std::uint8_t cmd1, std::uint8_t cmd2, std::uint8_t data1, std::uint8_t data2) {
    if (!bound()) {
      return false;
    }
    const auto addr = static_cast<std::uint8_t>(static_cast<std::uint32_t>(address) & 0xFFU);
    const std::array<std::uint8_t, 7> frame{
        0xFF,
        addr,
        cmd1,
        cmd2,
        data1,
        data2,
        static_cast<std::uint8_t>(addr + cmd1 + cmd2 + data1 + data2)};
    for (const std::uint8_t byte : frame) {
      int error = 0;
      do {
        error = plan.next();
        if (error == 0 && fd == CLOSED_FD) {
          error = EBADF;
        }
      } while (error == EINTR);
      if (error == WRITE_TAKES_NOTHING) {
        out.bytes_dropped = true;
        continue;
      }
      if (error != 0) {
        out.stderr_text += std::string("write: ") + std::strerror(error) + "\n";
        return false;
      }
      (fd == port_a_ ? out.a : out.b).push_back(byte);
    }
    return true;
  }

  int stop_all() {
    move = Move::none;
    const bool stopped = send(0x00, 0x00, 0x00, 0x00);
    if (tour) {
      static_cast<void>(send(0x00, 0x23, 0x00, 0x15));
    }
    return stopped ? 0 : -1;
  }

  int set_address(int new_fd, std::int32_t new_address) {
    if (new_fd < 0 || new_address < 1 || new_address > 100) {
      return -1;
    }
    fd = new_fd;
    address = new_address;
    return 0;
  }

  int set_speed(std::int32_t value) {
    if (value < 0 || value > 100) {
      return -1;
    }
    constexpr std::array<std::uint8_t, 10> CODES{0x06, 0x0C, 0x12, 0x18, 0x1E,
                                                 0x24, 0x2A, 0x30, 0x36, 0x3F};
    speed = CODES[static_cast<std::size_t>(value == 0 ? 0 : (value - 1) / 10)];
    return 0;
  }

  int preset(std::uint8_t command, std::int32_t number) {
    if (number < 0 || number > 255) {
      return -1;
    }
    return send(0x00, command, 0x00, static_cast<std::uint8_t>(number)) ? number : -1;
  }

  // The three preset functions by the names the module exports.
  int preset_move(std::int32_t number) { return preset(0x07, number); }
  int preset_clear(std::int32_t number) { return preset(0x05, number); }
  int preset_input(std::int32_t number) { return preset(0x03, number); }

  int aux(std::int32_t number, std::int32_t on) {
    if (number < 0 || number > 254) {
      return -1;
    }
    return send(0x00, on != 0 ? 0x09 : 0x0B, 0x00, static_cast<std::uint8_t>(number + 1)) ? 0 : -1;
  }

  int tour_move() {
    tour = true;
    return send(0x00, 0x23, 0x00, 0x15) ? 0 : -1;
  }

  int autoscan() { return send(0x90, 0x00, 0x00, 0x00) ? 0 : -1; }

  int menu(std::int32_t request) {
    switch (request) {
      case 1:
        return send(0x00, 0x03, 0x00, 0x5F) ? 0 : -1;
      case 2:
        return send(0x01, 0x00, 0x00, 0x00) ? 0 : -1;
      case 3:
        return send(0x00, 0x80, 0x00, 0x00) ? 0 : -1;
      default:
        return 1;
    }
  }

  int set_move(std::int32_t request) {
    if (!bound()) {
      return -1;
    }
    if (request == 0 || request == PTZ_STOP) {
      return stop_all();
    }
    if (request == PTZ_TOUR_STOP) {
      const bool broke = send(0x00, 0x02, 0x00, 0x00);
      const bool stopped = send(0x00, 0x00, 0x00, 0x00);
      tour = false;
      return broke && stopped ? 1 : -1;
    }
    // A movement whose frame failed is not recorded: the camera goes on with
    // what it was last told.
    const Move asked = direction_of(request);
    const std::uint8_t zoom_bits = zoom == Zoom::tele ? 0x20 : zoom == Zoom::wide ? 0x40 : 0x00;
    if (!send(0x00, static_cast<std::uint8_t>(direction_bits(asked) | zoom_bits), speed, speed)) {
      return -1;
    }
    move = asked;
    return move == Move::right_up ? 1 : 0;
  }

  int set_move_stop() {
    if (!bound() || move == Move::none) {
      return -1;
    }
    move = Move::none;
    return send(0x00, 0x00, speed, speed) ? 0 : -1;
  }

  int set_control(std::int32_t request) {
    if (!bound()) {
      return -1;
    }
    if (request == 0) {
      return stop_all();
    }
    const auto bits = static_cast<std::uint32_t>(request);
    bool ok = true;
    std::uint8_t zoom_bits = 0;
    Zoom asked = Zoom::none;
    if ((bits & PTZ_ZOOM_TELE) != 0) {
      asked = Zoom::tele;
      zoom_bits = 0x20;
    } else if ((bits & PTZ_ZOOM_WIDE) != 0) {
      asked = Zoom::wide;
      zoom_bits = 0x40;
    }
    if (zoom_bits != 0) {
      ok = move == Move::none
               ? send(0x00, zoom_bits, 0x00, 0x00)
               : send(0x00, static_cast<std::uint8_t>(zoom_bits | direction_bits(move)), speed,
                      speed);
      // Like a movement, a zoom whose frame failed is not recorded.
      if (ok) {
        zoom = asked;
      }
    }
    if ((bits & PTZ_FOCUS_NEAR) != 0) {
      ok = send(0x01, 0x00, 0x00, 0x00) && ok;
    } else if ((bits & PTZ_FOCUS_FAR) != 0) {
      ok = send(0x00, 0x80, 0x00, 0x00) && ok;
    }
    if ((bits & PTZ_IRIS_CLOSE) != 0) {
      ok = send(0x04, 0x00, 0x00, 0x00) && ok;
    } else if ((bits & PTZ_IRIS_OPEN) != 0) {
      ok = send(0x02, 0x00, 0x00, 0x00) && ok;
    }
    return ok ? 0 : -1;
  }

  int set_control_stop() {
    if (!bound() || zoom == Zoom::none) {
      return -1;
    }
    zoom = Zoom::none;
    return send(0x00, 0x00, speed, speed) ? 0 : -1;
  }

 private:
  int port_a_;
};

}  // namespace vazedada::testing
