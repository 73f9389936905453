// The module's one process-wide state: the link the host bound, the speed it
// chose and the activity word. It lives in static storage, is initialised at
// load time without running any code, and never runs a destructor.
#pragma once

#include <cstdint>

namespace vazedada::link {

struct ModuleState {
  std::int32_t port_fd = -1;
  // Stored as the host gave it; only its low 8 bits go on the wire.
  std::int32_t camera_address = -1;
  std::uint8_t speed_code = 0x06;
  std::uint32_t activity = 0;
  // Noted when the port is bound: frames to a socket go out with send(2).
  bool port_is_socket = false;
  // The errno of the current call's first failed write, 0 while none has
  // failed: a call that sends several frames reports why it first failed,
  // whatever its later frames meet.
  int call_error = 0;
};

// Only touched with the module lock held (see module_lock.hpp).
extern constinit ModuleState module_state;

// The link guard of the movement and lens functions: a port and an address
// have been bound.
[[nodiscard]] inline bool link_is_bound(const ModuleState& state) {
  return state.port_fd >= 0 && state.camera_address >= 0;
}

// Replaces the bits of `mask` in the activity word by `bits`.
inline void replace_activity(ModuleState& state, std::uint32_t mask, std::uint32_t bits) {
  state.activity = (state.activity & ~mask) | bits;
}

[[nodiscard]] inline bool activity_has(const ModuleState& state, std::uint32_t bits) {
  return (state.activity & bits) != 0;
}

}  // namespace vazedada::link
