// Call-sequence fuzzer: each input is a run of calls to the exported
// functions with arbitrary 32-bit arguments and injected write failures,
// made against the module's own code with pipes as serial ports. After every
// call it checks what the camera and the host can see against a reference
// model written from the header alone:
//   - the result is one the function can give, and the one the model gives;
//   - the bytes on each port are exactly the model's, and while no write
//     failed they are whole frames (sync, address, checksum);
//   - a call refused without a failed write sent nothing;
//   - no frame asks for two directions, two zooms, two focus or two iris
//     movements at once;
//   - standard error says "write: <reason>" once per failed write and nothing
//     else.
// Any difference aborts with the call that showed it and the calls before.
//
// Input format, repeated until the input ends: an operation byte, then its
// arguments. An argument is a tag byte: below 0x80 it picks one of the
// values in INTERESTING, otherwise the next four bytes (little-endian) are
// the value. Missing bytes read as 0.
//
// Every input starts from the module's load-time state: the fuzzer puts the
// state record back to its initial value, which is what loading the library
// afresh would do, so that any finding replays from its input alone.
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "call_input.hpp"
#include "fuzz_checks.hpp"
#include "link/module_state.hpp"
#include "support/frames.hpp"
#include "support/reference_model.hpp"
#include "support/syscall_faults.hpp"
#include "vazedada.h"

namespace module_fuzz {
namespace {

using vazedada::testing::CLOSED_FD;
using vazedada::testing::Command;
using vazedada::testing::direction_of;
using vazedada::testing::Expected;
using vazedada::testing::fail_writes_after;
using vazedada::testing::Move;
using vazedada::testing::read_available;
using vazedada::testing::record_sleeps;
using vazedada::testing::recorded_sleeps;
using vazedada::testing::ReferenceModel;
using vazedada::testing::reset_syscall_faults;
using vazedada::testing::watch_writes;
using vazedada::testing::WritePlan;

constexpr std::array<int, 6> ERRORS{EIO,   EINTR,  EAGAIN,
                                    EPIPE, ENOSPC, vazedada::testing::WRITE_TAKES_NOTHING};

void run_one(Input& in, ReferenceModel& model) {
  Harness& h = harness();
  const std::uint8_t op = in.byte() % 19;
  model.out = Expected{};
  if (model.bound()) {
    watch_writes(model.fd);  // the plan applies to the bound port
  }
  std::string err;
  int result = 0;
  int expected = 0;
  bool possible = true;
  // The calls are spelled out only when a finding is replayed.
  const auto step = [&](auto&& describe) {
    if (h.tracing) {
      h.trace += "  " + describe() + "\n";
    }
  };
  switch (op) {
    case 0: {
      const std::int32_t fd_value = in.value();
      const std::int32_t address = in.value();
      const int fd = port_for(fd_value);
      step([&] {
        return std::string("ptz_set_address(" +
                           std::string(fd == h.a.module   ? "port A"
                                       : fd == h.b.module ? "port B"
                                                          : std::to_string(fd)) +
                           ", " + std::to_string(address) + ")");
      });
      result = call_captured([&] { return ptz_set_address(fd, address); }, err);
      expected = model.set_address(fd, address);
      possible = one_of(result, {0, -1});
      check_call("ptz_set_address", result, expected, possible, model, err);
      return;
    }
    case 1: {
      const std::int32_t v = in.value();
      step([&] { return std::string("ptz_set_speed(" + std::to_string(v) + ")"); });
      result = call_captured([&] { return ptz_set_speed(v); }, err);
      expected = model.set_speed(v);
      possible = one_of(result, {0, -1});
      check_call("ptz_set_speed", result, expected, possible, model, err);
      return;
    }
    case 2:
    case 3:
    case 4: {
      const std::int32_t v = in.value();
      static constexpr std::array<const char*, 3> NAMES{"ptz_preset_move", "ptz_preset_clear",
                                                        "ptz_preset_input"};
      static constexpr std::array<std::uint8_t, 3> CODES{0x07, 0x05, 0x03};
      const auto which = static_cast<std::size_t>(op - 2);
      step([&] { return std::string(std::string(NAMES[which]) + "(" + std::to_string(v) + ")"); });
      result = call_captured(
          [&] {
            return which == 0   ? ptz_preset_move(v)
                   : which == 1 ? ptz_preset_clear(v)
                                : ptz_preset_input(v);
          },
          err);
      expected = model.preset(CODES[which], v);
      possible = result == -1 || (result == v && v >= 0 && v <= 255);
      check_call(NAMES[which], result, expected, possible, model, err);
      return;
    }
    case 5: {
      const std::int32_t number = in.value();
      const std::int32_t on = in.value();
      step([&] {
        return std::string("ptz_aux(" + std::to_string(number) + ", " + std::to_string(on) + ")");
      });
      result = call_captured([&] { return ptz_aux(number, on); }, err);
      expected = model.aux(number, on);
      possible = one_of(result, {0, -1});
      check_call("ptz_aux", result, expected, possible, model, err);
      return;
    }
    case 6:
      step([&] { return std::string("ptz_tour_move()"); });
      result = call_captured([] { return ptz_tour_move(); }, err);
      expected = model.tour_move();
      check_call("ptz_tour_move", result, expected, one_of(result, {0, -1}), model, err);
      return;
    case 7:
      step([&] { return std::string("ptz_autoscan()"); });
      result = call_captured([] { return ptz_autoscan(); }, err);
      expected = model.autoscan();
      check_call("ptz_autoscan", result, expected, one_of(result, {0, -1}), model, err);
      return;
    case 8: {
      const std::int32_t v = in.value();
      step([&] { return std::string("ptz_menu(" + std::to_string(v) + ")"); });
      result = call_captured([&] { return ptz_menu(v); }, err);
      expected = model.menu(v);
      possible = v >= 1 && v <= 3 ? one_of(result, {0, -1}) : result == 1;
      check_call("ptz_menu", result, expected, possible, model, err);
      return;
    }
    case 9:
    case 10: {
      const std::int32_t v = in.value();
      step([&] { return std::string("ptz_set_move(" + std::to_string(v) + ")"); });
      result = call_captured([&] { return ptz_set_move(v); }, err);
      expected = model.set_move(v);
      if (v == 0 || v == PTZ_STOP) {
        possible = one_of(result, {0, -1});
      } else if (v == PTZ_TOUR_STOP) {
        possible = one_of(result, {1, -1});
      } else {
        possible = one_of(result, {direction_of(v) == Move::right_up ? 1 : 0, -1});
      }
      check_call("ptz_set_move", result, expected, possible, model, err);
      return;
    }
    case 11:
      step([&] { return std::string("ptz_set_move_stop()"); });
      result = call_captured([] { return ptz_set_move_stop(); }, err);
      expected = model.set_move_stop();
      check_call("ptz_set_move_stop", result, expected, one_of(result, {0, -1}), model, err);
      return;
    case 12:
    case 13: {
      const std::int32_t v = in.value();
      step([&] { return std::string("ptz_set_control(" + std::to_string(v) + ")"); });
      result = call_captured([&] { return ptz_set_control(v); }, err);
      expected = model.set_control(v);
      check_call("ptz_set_control", result, expected, one_of(result, {0, -1}), model, err);
      return;
    }
    case 14:
      step([&] { return std::string("ptz_set_control_stop()"); });
      result = call_captured([] { return ptz_set_control_stop(); }, err);
      expected = model.set_control_stop();
      check_call("ptz_set_control_stop", result, expected, one_of(result, {0, -1}), model, err);
      return;
    case 15: {
      // The description records, or NULL; the fixed entry points.
      const std::uint8_t which = in.byte();
      const std::int32_t v = in.value();
      step([&] {
        return std::string("description and fixed entry points (" + std::to_string(which) + ", " +
                           std::to_string(v) + ")");
      });
      ptz_module_config config{};
      ptz_module_info info{};
      std::memset(&info, 0x5A, sizeof info);
      ptz_get_module_config((which & 1U) != 0 ? &config : nullptr);
      ptz_get_module_info((which & 2U) != 0 ? &info : nullptr);
      if ((which & 1U) != 0 && (config.termios_speed != 11 || config.termios_char_size != 48)) {
        finding("the configuration record lost its serial settings");
      }
      if ((which & 2U) != 0 && (std::strcmp(info.name, "P/T/Z Module") != 0 ||
                                static_cast<unsigned char>(info.name[13]) != 0x5A)) {
        finding("the information record is not what the header says");
      }
      int (*const fixed[])(int) = {ptz_set_pan_speed, ptz_set_tilt_speed, ptz_wiper, ptz_pump,
                                   ptz_fan,           ptz_heater,         ptz_power, ptz_light,
                                   ptz_alarm,         ptz_set_bypass};
      const std::size_t index = (which >> 2U) % std::size(fixed);
      result = call_captured([&] { return fixed[index](v); }, err);
      expected = index < 2 ? 0 : -1;
      check_call("a fixed entry point", result, expected, result == expected, model, err);
      return;
    }
    case 16: {
      const std::int32_t usec = in.value();
      const bool interrupted = (in.byte() & 1U) != 0;
      step([&] {
        return std::string("delay_usec(" + std::to_string(usec) + ")" +
                           (interrupted ? ", interrupted" : ""));
      });
      record_sleeps(interrupted ? EINTR : 0);
      call_captured(
          [&] {
            delay_usec(usec);
            return 0;
          },
          err);
      const auto sleeps = recorded_sleeps();
      const bool slept_right =
          usec < 0 ? sleeps.empty()
                   : sleeps.size() == 1 && sleeps[0].tv_sec == usec / 1000000 &&
                         sleeps[0].tv_nsec == static_cast<long>(usec % 1000000) * 1000L;
      if (!slept_right) {
        finding("delay_usec did not sleep as long as asked");
      }
      model.out.stderr_text =
          interrupted && usec >= 0 ? std::string("nanosleep: ") + std::strerror(EINTR) + "\n" : "";
      check_call("delay_usec", 0, 0, true, model, err);
      return;
    }
    default: {
      // Plan write failures: after `passing` writes, `failing` fail.
      const int passing = in.byte() % 32;
      const int error = ERRORS[in.byte() % ERRORS.size()];
      const int failing = 1 + in.byte() % 3;
      step([&] {
        return std::string("the " + std::to_string(passing + 1) + "th write from now fails " +
                           std::to_string(failing) + " time(s) " +
                           (error == vazedada::testing::WRITE_TAKES_NOTHING
                                ? std::string("returning 0")
                                : std::string("with ") + std::strerror(error)));
      });
      fail_writes_after(passing, error, failing);
      model.plan = WritePlan{passing, failing, error};
      return;
    }
  }
}

}  // namespace

void run_input(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  h.data = data;
  h.size = size;
  // Back to the state the library has when it is loaded.
  vazedada::link::module_state = vazedada::link::ModuleState{};
  reset_syscall_faults();
  static_cast<void>(read_available(h.a.camera));
  static_cast<void>(read_available(h.b.camera));
  h.trace.clear();
  ReferenceModel model(h.a.module);
  Input in(data, size);
  while (!in.done()) {
    run_one(in, model);
  }
  reset_syscall_faults();
}

}  // namespace module_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  module_fuzz::run_input(data, size);
  return 0;
}
