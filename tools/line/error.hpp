// What goes wrong on a line or a file of the tools, with the reason.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace line {

// A failure of the line room as a value, for callers that take failures
// as values (the host kit's Result): the message and the errno behind it,
// or 0.
struct Failure {
  std::string message;
  int error_number = 0;
};

// A failure to open, set up, read or write a line or a file: the message
// says what and why; error() is the errno behind it, or 0.
class LineError : public std::runtime_error {
 public:
  explicit LineError(const std::string& message, int error = 0)
      : std::runtime_error(message), error_(error) {}

  [[nodiscard]] int error() const { return error_; }
  [[nodiscard]] Failure failure() const { return {what(), error_}; }

 private:
  int error_;
};

// Runs `work`, which sets up or uses a line and may throw LineError: what
// went wrong as a value, message and errno whole, or nothing when it went.
template <typename Work>
[[nodiscard]] std::optional<Failure> attempt(Work&& work) {
  try {
    std::forward<Work>(work)();
  } catch (const LineError& error) {
    return error.failure();
  }
  return std::nullopt;
}

// "No such file or directory", for errno.
[[nodiscard]] std::string errno_text(int error);

}  // namespace line
