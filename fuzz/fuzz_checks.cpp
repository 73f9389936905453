// The fuzzer's checks: everything the host and the camera see after one
// call, against the reference model.
#include "fuzz_checks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace module_fuzz {
namespace {

using vazedada::testing::CLOSED_FD;
using vazedada::testing::Command;
using vazedada::testing::read_available;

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

}  // namespace

Pipe open_pipe() {
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) {
    std::perror("pipe");
    std::abort();
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return Pipe{ends[0], ends[1]};
}

Harness& harness() {
  static Harness* const instance = new Harness;
  return *instance;
}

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

// The header's "Returns", for the result alone.
bool one_of(int result, std::initializer_list<int> allowed) {
  for (const int value : allowed) {
    if (result == value) {
      return true;
    }
  }
  return false;
}

}  // namespace module_fuzz
