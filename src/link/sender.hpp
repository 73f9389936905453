// The one way a frame leaves the module.
#pragma once

#include "link/frame.hpp"

namespace vazedada::link {

enum SendResult : int {
  SEND_OK = 0,
  SEND_FAILED = -1,
};

// Builds the frame for `command` with the bound camera address and writes it
// to the bound port, one byte per write(2) (per send(2) to a socket). A
// non-blocking port that is full is waited for, so the frame goes out as on
// a blocking one. Returns SEND_OK when all seven bytes were handed to the
// port, errno as it was; SEND_FAILED when no port is bound (nothing written,
// nothing printed, errno as it was) or when a write failed (perror("write"),
// the rest of the frame dropped, errno the first failure of the call, see
// ModuleState::call_error). Call with the module lock held.
[[nodiscard]] SendResult ptz_send_frame(const Command& command);

}  // namespace vazedada::link
