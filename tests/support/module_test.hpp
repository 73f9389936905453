// The fixture of the module's tests: a freshly loaded module, a port whose
// far end the test reads, and clean system-call interposers.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>

#include "support/loaded_module.hpp"
#include "support/port.hpp"
#include "support/syscall_faults.hpp"

namespace vazedada::testing {

// Host speed 55 is camera speed code 0x24, the code the examples use.
inline constexpr int HOST_SPEED_0x24 = 55;

// errno as the host left it before a call: nothing the module meets.
inline constexpr int HOST_ERRNO = EDOM;

class ModuleTest : public ::testing::Test {
 protected:
  // Binds the port with `address` and camera speed code 0x24.
  void bind(int address = 1) {
    ASSERT_EQ(module->set_address(port.fd(), address), 0);
    ASSERT_EQ(module->set_speed(HOST_SPEED_0x24), 0);
  }

  // Runs `call` and returns what reached the camera, as commands.
  template <typename Call>
  Commands sent_by(Call&& call) {
    static_cast<void>(port.take_bytes());
    call();
    return port.take_commands();
  }

  SyscallFaultScope faults;
  LoadedModule module;
  Port port;
};

}  // namespace vazedada::testing
