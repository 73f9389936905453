// Values as the ONVIF schemas type them, by the XML Schema lexical forms:
// a client's "0x1", "1abc" or "PT0x1S" is refused, never read as far as
// it looks like a number.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ptzd/onvif.hpp"

namespace ptzd {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Whitespace the schema's "collapse" facet removes around a value.
std::string_view collapsed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The digits at `at`, as a count of them; their value saturates.
std::size_t read_digits(std::string_view text, std::size_t& at, long long& value) {
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && digit(text[at])) {
    value = std::min(value * 10 + (text[at] - '0'), 1'000'000'000LL);
    ++at;
  }
  return at - start;
}

}  // namespace

std::optional<float> parse_xs_float(std::string_view text) {
  text = collapsed(text);
  if (text == "NaN") {
    return std::numeric_limits<float>::quiet_NaN();
  }
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    at = 1;
  }
  if (text.substr(at) == "INF") {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  // (digits ('.' digits*)? | '.' digits) (('e'|'E') sign? digits)?
  std::size_t mantissa = 0;
  while (at < text.size() && digit(text[at])) {
    ++at;
    ++mantissa;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && digit(text[at])) {
      ++at;
      ++mantissa;
    }
  }
  if (mantissa == 0) {
    return std::nullopt;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
    }
    std::size_t exponent = 0;
    while (at < text.size() && digit(text[at])) {
      ++at;
      ++exponent;
    }
    if (exponent == 0) {
      return std::nullopt;
    }
  }
  if (at != text.size()) {
    return std::nullopt;
  }
  // The form is right: from_chars reads it (without a '+', which it does
  // not take), then the value is rounded to a float as the schema's value
  // space has it. Beyond a float's range is infinity, below it zero.
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (end != number.data() + number.size()) {
    return std::nullopt;
  }
  if (error == std::errc::result_out_of_range) {
    // Too small a magnitude gives zero, too large infinity: from_chars says
    // only that it was out of range, so tell by the exponent's sign.
    const bool tiny =
        number.find("e-") != std::string_view::npos || number.find("E-") != std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (std::fabs(value) > static_cast<double>(FLT_MAX)) {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  const auto rounded = static_cast<float>(value);
  return negative && rounded == 0 ? -0.0F : rounded;
}

std::optional<bool> parse_xs_boolean(std::string_view text) {
  text = collapsed(text);
  if (text == "true" || text == "1") {
    return true;
  }
  if (text == "false" || text == "0") {
    return false;
  }
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> parse_duration(const std::string& whole) {
  // P nY nM nD T nH nM n.nS, each part optional but in this order, at least
  // one of them, and T only before a time part. A sign makes it negative,
  // which no timeout is; years and months are longer than any.
  const std::string_view text = collapsed(whole);
  if (text.size() < 2 || text[0] != 'P') {
    return std::nullopt;
  }
  std::size_t at = 1;
  long long seconds = 0;
  long long millis = 0;
  bool any = false;
  bool in_time = false;
  static constexpr std::string_view date_units = "YMD";
  static constexpr std::string_view time_units = "HMS";
  std::size_t next_unit = 0;  // where in the units the next part may start
  while (at < text.size()) {
    if (text[at] == 'T') {
      if (in_time || at + 1 == text.size()) {
        return std::nullopt;
      }
      in_time = true;
      next_unit = 0;
      ++at;
      continue;
    }
    long long value = 0;
    const std::size_t count = read_digits(text, at, value);
    long long fraction_millis = 0;
    bool fraction = false;
    if (at < text.size() && text[at] == '.') {
      // Only seconds may have a fraction: ".5S", "1.S" and "1.5S".
      fraction = true;
      ++at;
      const std::size_t start = at;
      int scale = 100;
      int rounding = 0;
      while (at < text.size() && digit(text[at])) {
        if (scale > 0) {
          fraction_millis += static_cast<long long>(text[at] - '0') * scale;
          scale /= 10;
        } else if (at == start + 3) {
          rounding = text[at] >= '5' ? 1 : 0;
        }
        ++at;
      }
      fraction_millis += rounding;
      if (count == 0 && at == start) {
        return std::nullopt;
      }
    } else if (count == 0) {
      return std::nullopt;
    }
    if (at >= text.size()) {
      return std::nullopt;
    }
    const auto units = in_time ? time_units : date_units;
    const auto unit = units.find(text[at], next_unit);
    if (unit == std::string_view::npos || (fraction && !(in_time && text[at] == 'S'))) {
      return std::nullopt;
    }
    next_unit = unit + 1;
    ++at;
    static constexpr long long date_seconds[] = {365 * 86400LL, 30 * 86400LL, 86400};
    static constexpr long long time_seconds[] = {3600, 60, 1};
    seconds += value * (in_time ? time_seconds[unit] : date_seconds[unit]);
    millis += fraction_millis;
    any = true;
  }
  if (!any || seconds > 1'000'000) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(seconds * 1000 + millis);
}

std::string duration_text(std::chrono::milliseconds time) {
  char text[32];
  if (time.count() % 1000 == 0) {
    std::snprintf(text, sizeof text, "PT%ldS", static_cast<long>(time.count() / 1000));
  } else {
    std::snprintf(text, sizeof text, "PT%.3fS", static_cast<double>(time.count()) / 1000.0);
  }
  return text;
}

}  // namespace ptzd
