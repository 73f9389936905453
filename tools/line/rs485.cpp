#include "line/rs485.hpp"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace line {

void enable_rs485(int fd, const std::string& name, const Rs485Delays& delays) {
  serial_rs485 mode{};
  mode.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  mode.delay_rts_before_send = delays.before_send_ms;
  mode.delay_rts_after_send = delays.after_send_ms;
  if (::ioctl(fd, TIOCSRS485, &mode) == 0) {
    return;
  }
  const int error = errno;
  // ENOSYS: an emulator (qemu-arm) that does not pass the request on,
  // which for the program is the same as a driver without it.
  if (error == ENOTTY || error == EINVAL || error == ENOSYS) {
    throw LineError(name + ": the driver has no RS-485 mode (" + errno_text(error) +
                        "); leave --rs485 off where the adapter switches direction itself",
                    error);
  }
  throw LineError(name + ": turning on RS-485 mode: " + errno_text(error), error);
}

}  // namespace line
