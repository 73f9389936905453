// A value read from the command line, or why the text is not one: the
// option parsers return it, and the options built on them turn the reason
// into the tool's usage error.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace cli {

template <typename T>
struct [[nodiscard]] Parsed {
  std::optional<T> value;
  std::string error;  // empty when there is a value

  static Parsed refused(std::string why) { return {std::nullopt, std::move(why)}; }
  explicit operator bool() const { return value.has_value(); }
};

}  // namespace cli
