// Binding the port and camera address, and choosing the speed.
#include <sys/socket.h>

#include <cerrno>

#include <array>
#include <cstdint>

#include "link/module_lock.hpp"
#include "link/module_state.hpp"
#include "vazedada.h"

namespace vazedada::link {
namespace {

inline constexpr std::uint32_t HIGHEST_ADDRESS = 100;
inline constexpr std::uint32_t HIGHEST_SPEED = 100;

// Camera speed codes for host speeds 0-10, 11-20, ..., 91-100. The steps are
// 6 apart, but the top step is the protocol's highest ordinary speed 0x3F
// rather than 60.
inline constexpr std::array<std::uint8_t, 10> SPEED_CODES{0x06, 0x0C, 0x12, 0x18, 0x1E,
                                                          0x24, 0x2A, 0x30, 0x36, 0x3F};

[[nodiscard]] constexpr std::uint8_t speed_code_for(std::uint32_t speed) {
  // 0 shares the first step with 1-10.
  const std::uint32_t step = speed == 0 ? 0 : (speed - 1) / 10;
  return SPEED_CODES[step];
}

static_assert(speed_code_for(0) == 0x06 && speed_code_for(10) == 0x06);
static_assert(speed_code_for(11) == 0x0C && speed_code_for(90) == 0x36);
static_assert(speed_code_for(91) == 0x3F && speed_code_for(HIGHEST_SPEED) == 0x3F);

// Addresses and speeds are compared as unsigned numbers, so negative values
// fall above the top of the range and are refused with it.
[[nodiscard]] constexpr bool address_is_valid(std::int32_t address) {
  const auto value = static_cast<std::uint32_t>(address);
  return value != 0 && value <= HIGHEST_ADDRESS;
}

// A port reached through a network serial server is a socket. Asking for
// the socket type answers with ENOTSOCK for anything else, and needs nothing
// newer from the C library than its first versions (fstat would tie the
// module to a recent one). A descriptor that cannot be asked is taken for a
// plain port. The caller's errno is left as it was: binding succeeds.
[[nodiscard]] bool is_socket(int fd) {
  const int saved_errno = errno;
  int type = 0;
  socklen_t length = sizeof type;
  const bool socket = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
  errno = saved_errno;
  return socket;
}

}  // namespace
}  // namespace vazedada::link

namespace vazedada {

using link::module_state;
using link::ModuleLock;

extern "C" VAZEDADA_EXPORT int ptz_set_address(int fd, int address) {
  const ModuleLock lock;
  if (fd < 0 || !link::address_is_valid(address)) {
    return -1;
  }
  // Speed and activity are kept: a rebind changes only where frames go.
  module_state.port_fd = fd;
  module_state.camera_address = address;
  module_state.port_is_socket = link::is_socket(fd);
  return 0;
}

extern "C" VAZEDADA_EXPORT int ptz_set_speed(int speed) {
  const ModuleLock lock;
  const auto value = static_cast<std::uint32_t>(speed);
  if (value > link::HIGHEST_SPEED) {
    return -1;
  }
  module_state.speed_code = link::speed_code_for(value);
  return 0;
}

}  // namespace vazedada
