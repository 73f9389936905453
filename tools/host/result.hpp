// Failures as values: every kit operation that can fail returns a Result,
// which holds either its value or an Error saying what went wrong. Nothing
// in the kit throws for a failed call, and nothing reports a failure as
// success.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vazedada::host {

struct Error {
  // The whole story, ready to print after "program: ": which camera, which
  // call, the module's result and the system's reason, e.g.
  // "camera 2: ptz_set_move(8) failed with -1: Input/output error".
  std::string message;
  // The camera the failure belongs to, 0 when it is the line's or the
  // module file's.
  int address = 0;
  // The module's entry point that failed ("ptz_set_move"), empty when the
  // failure is not a call (opening the port, loading a copy).
  std::string call;
  // What the entry point returned, when a call failed.
  int result = 0;
  // errno after the failure; 0 when the system gave no reason (the module
  // refused an argument, or a record lacked something).
  int error_number = 0;
  // Which way the line failed under a frame of the kit's own (a query, a
  // set-position): writing the frame, or reading what came back. none for
  // every other failure, the module's calls among them.
  enum class Direction { none, writing, reading };
  Direction direction = Direction::none;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a value is a success
  Result(T value) : state_(std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor): an error is a failure
  Result(Error error) : state_(std::move(error)) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only after ok().
  [[nodiscard]] T& value() { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Only after !ok().
  [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// A Result with nothing in it when it succeeds.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): an error is a failure
  Result(Error error) : error_(std::move(error)) {}

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only after !ok().
  [[nodiscard]] const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace vazedada::host
