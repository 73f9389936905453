// What goes wrong on a line or a file of the tools, with the reason.
#pragma once

#include <stdexcept>
#include <string>

namespace line {

// A failure to open, set up, read or write a line or a file: the message
// says what and why; error() is the errno behind it, or 0.
class LineError : public std::runtime_error {
 public:
  explicit LineError(const std::string& message, int error = 0)
      : std::runtime_error(message), error_(error) {}

  [[nodiscard]] int error() const { return error_; }

 private:
  int error_;
};

// "No such file or directory", for errno.
[[nodiscard]] std::string errno_text(int error);

}  // namespace line
