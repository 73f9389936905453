// A setting ptzd cannot start with (a missing state directory, say): ptzd
// ends with the usage exit status and the reason, and systemd does not
// restart it for nothing.
#pragma once

#include <stdexcept>

namespace ptzd {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ptzd
