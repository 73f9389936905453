// What the fuzzer checks after every call, and the ports and captured
// standard error it checks them on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "support/frames.hpp"
#include "support/reference_model.hpp"

namespace module_fuzz {

using vazedada::testing::Bytes;
using vazedada::testing::ReferenceModel;

// The ports: two pipes the camera side reads back without blocking.

struct Pipe {
  int camera = -1;
  int module = -1;
};

Pipe open_pipe();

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

Harness& harness();

// Runs one input from the module's load-time state (the driver's).
void run_input(const std::uint8_t* data, std::size_t size);

// Aborts with `what` and the calls of the input that showed it.
[[noreturn]] void finding(const std::string& what);

std::string hex(const Bytes& bytes);

// Runs one module call with standard error captured.
template <typename Call>
inline int call_captured(Call&& call, std::string& stderr_text) {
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
                const ReferenceModel& model, const std::string& stderr_text);

// The port a fuzzed descriptor argument stands for.
int port_for(std::int32_t value);

// The header's "Returns", for the result alone.
bool one_of(int result, std::initializer_list<int> allowed);

}  // namespace module_fuzz
