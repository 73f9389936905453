// WS-Discovery: answers Probe messages on UDP 3702 (multicast
// 239.255.255.250) with a ProbeMatch naming the device service's address,
// so clients that search the network find the line's device.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "ptzd/onvif.hpp"

namespace ptzd {

class Discovery {
 public:
  // Joins the group on every interface the system picks for it. Problems
  // (no multicast route, the port taken) are logged and discovery is off.
  explicit Discovery(const DeviceIdentity& identity, int port = 3702);
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // The ProbeMatch answering `probe`, or "" when it is not a Probe for us.
  // `address` is the host clients should use.
  static std::string answer(const std::string& probe, const DeviceIdentity& identity,
                            const std::string& address, const std::string& message_id);

 private:
  void serve();

  const DeviceIdentity& identity_;
  int socket_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace ptzd
