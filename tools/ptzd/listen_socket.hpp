// ptzd's listening socket, bound by ptzd itself: the address is its alone
// (never SO_REUSEPORT, so a second service on it fails instead of sharing
// the clients), with the system's longest accept queue.
#pragma once

#include <stdexcept>
#include <string>

namespace ptzd {

class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ListeningSocket {
  int fd = -1;
  int port = 0;  // the one bound (an ephemeral port when 0 was asked for)
};

// A non-blocking listening socket on `host`:`port`; throws ListenError
// naming the address and the reason when it cannot be had.
ListeningSocket listen_on(const std::string& host, int port);

}  // namespace ptzd
