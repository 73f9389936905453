// Telling systemd how ptzd is (Type=notify): READY=1 once it serves,
// WATCHDOG=1 while its event loop turns, STOPPING=1 on the way out. One
// datagram each to $NOTIFY_SOCKET, as systemd documents it; nothing at all
// when ptzd was not started that way.
#pragma once

#include <chrono>
#include <string>

namespace ptzd {

class SystemdNotifier {
 public:
  // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID.
  SystemdNotifier();

  void send(const std::string& state) const;
  // How often to pet the watchdog (half its time-out); zero when systemd
  // watches nothing.
  [[nodiscard]] std::chrono::milliseconds watchdog_interval() const { return interval_; }

 private:
  std::string socket_;
  std::chrono::milliseconds interval_{0};
};

}  // namespace ptzd
