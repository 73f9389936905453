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
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "link/module_state.hpp"
#include "support/frames.hpp"
#include "support/reference_model.hpp"
#include "support/syscall_faults.hpp"
#include "vazedada.h"

namespace {

using vazedada::testing::Bytes;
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

// Values hosts get wrong, and the request codes.
constexpr std::array<std::int32_t, 24> INTERESTING{
    INT_MIN, -256, -1, 0,   1,   2,   3,   4,   7,     8,     9,     10,
    11,      55,   91, 100, 101, 254, 255, 256, 0x400, 0x800, 0x3FF, INT_MAX};

// ---------------------------------------------------------------------------
// Reading the input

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

// ---------------------------------------------------------------------------
// The ports: two pipes the camera side reads back without blocking.

struct Pipe {
  int camera = -1;
  int module = -1;
};

Pipe open_pipe() {
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) {
    std::perror("pipe");
    std::abort();
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return Pipe{ends[0], ends[1]};
}

// ---------------------------------------------------------------------------
// The checks

struct Harness {
  Pipe a = open_pipe();
  Pipe b = open_pipe();
  // perror output is captured by pointing stderr at this stream for the call
  // alone; sanitizer reports go to descriptor 2 and stay visible.
  std::array<char, 4096> captured{};
  FILE* capture = fmemopen(captured.data(), captured.size(), "w");
  // The input being run; when it shows a finding it is run again with
  // tracing on, to spell out the calls that led there.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool tracing = false;
  std::string trace;
};

Harness& harness() {
  static Harness* const instance = new Harness;
  return *instance;
}

void run_input(const std::uint8_t* data, std::size_t size);

[[noreturn]] void finding(const std::string& what) {
  if (!harness().tracing) {
    harness().tracing = true;
    run_input(harness().data, harness().size);  // finds it again, and ends there
  }
  std::fprintf(stderr, "\nFINDING: %s\ncalls of this input:\n%s\n", what.c_str(),
               harness().trace.c_str());
  std::abort();
}

std::string hex(const Bytes& bytes) {
  return bytes.empty() ? "(nothing) " : vazedada::testing::hex(bytes) + " ";
}

// One whole frame for the bound address, asking for one thing at a time.
void check_frame(const std::uint8_t* frame, std::int32_t address) {
  const auto addr = static_cast<std::uint8_t>(static_cast<std::uint32_t>(address) & 0xFFU);
  const Command command{frame[2], frame[3], frame[4], frame[5]};
  const Bytes got(frame, frame + vazedada::testing::FRAME_SIZE);
  if (got != vazedada::testing::frame_bytes(addr, command)) {
    finding("a frame without its sync, address or checksum: " + hex(got));
  }
  if (vazedada::testing::asks_two_ways(command)) {
    finding("a frame asks for two opposite movements at once: " + hex(got));
  }
}

// Runs one module call with standard error captured.
template <typename Call>
int call_captured(Call&& call, std::string& stderr_text) {
  Harness& h = harness();
  FILE* const saved = stderr;
  std::rewind(h.capture);
  stderr = h.capture;
  const int result = call();
  std::fflush(h.capture);
  const long length = std::ftell(h.capture);
  stderr = saved;
  stderr_text.assign(h.captured.data(), static_cast<std::size_t>(length > 0 ? length : 0));
  return result;
}

// Compares everything the host and camera see after one call.
void check_call(const char* name, int result, int expected_result, bool result_possible,
                const ReferenceModel& model, const std::string& stderr_text) {
  Harness& h = harness();
  const Bytes got_a = read_available(h.a.camera);
  const Bytes got_b = read_available(h.b.camera);
  const std::string call = std::string(name) + " returned " + std::to_string(result);
  if (!result_possible) {
    finding(call + ", which it cannot return");
  }
  if (result != expected_result) {
    finding(call + ", expected " + std::to_string(expected_result));
  }
  if (got_a != model.out.a || got_b != model.out.b) {
    finding(call + "; port A got " + hex(got_a) + "expected " + hex(model.out.a) + "; port B got " +
            hex(got_b) + "expected " + hex(model.out.b));
  }
  if (stderr_text != model.out.stderr_text) {
    finding(call + "; standard error said \"" + stderr_text + "\", expected \"" +
            model.out.stderr_text + "\"");
  }
  if (stderr_text.empty() && !model.out.bytes_dropped) {
    // No write failed: a refused call sent nothing, any other sent whole
    // frames to the bound port only.
    const Bytes& sent = model.fd == h.a.module ? got_a : got_b;
    const Bytes& other = model.fd == h.a.module ? got_b : got_a;
    const bool refused = result == -1 || (std::string(name) == "ptz_menu" && result == 1);
    if (refused && !sent.empty()) {
      finding(call + " and still sent " + hex(sent));
    }
    if (!other.empty() || sent.size() % 7 != 0) {
      finding(call + "; the bytes are not whole frames on the bound port");
    }
    for (std::size_t at = 0; at < sent.size(); at += 7) {
      check_frame(&sent[at], model.address);
    }
  }
}

int port_for(std::int32_t value) {
  if (value < 0) {
    return value;  // refused, whatever it is
  }
  switch (value % 3) {
    case 0:
      return harness().a.module;
    case 1:
      return harness().b.module;
    default:
      return CLOSED_FD;
  }
}

constexpr std::array<int, 6> ERRORS{EIO,   EINTR,  EAGAIN,
                                    EPIPE, ENOSPC, vazedada::testing::WRITE_TAKES_NOTHING};

// The header's "Returns", for the result alone.
bool one_of(int result, std::initializer_list<int> allowed) {
  for (const int value : allowed) {
    if (result == value) {
      return true;
    }
  }
  return false;
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_input(data, size);
  return 0;
}
