/*
 * Text becomes a line speed in two steps, a bounded whole number and then a lookup of its termios
 * code; the option form ends the program with the parser's refusal.
 */
#include "cli/baud_option.hpp"

#include <string>

#include "cli/cli.hpp"
#include "line/termios.hpp"

namespace cli {
namespace {
constexpr long FASTEST_WRITTEN = 4000000;  // beyond any termios rate: refused, not overflowed
}  // namespace

Parsed<unsigned> parse_baud(std::string_view text) {
  const auto baud = parse_integer(text, 1, FASTEST_WRITTEN);
  // The lower bound of 1 has already refused zero and negative text, so the cast cannot wrap.
  if (baud && line::baud_code(static_cast<unsigned>(*baud))) {
    return {static_cast<unsigned>(*baud), {}};
  }
  std::string why = "unsupported baud rate '";
  why += text;
  why += "' (supported:";
  for (const unsigned rate : line::supported_bauds()) {
    why += ' ';  // not " " + ...: see cli::option_name
    why += std::to_string(rate);
  }
  why += ')';
  return Parsed<unsigned>::refused(std::move(why));
}

unsigned baud_option(std::string_view tool, std::string_view text) {
  auto baud = parse_baud(text);
  if (!baud) {
    usage_error(tool, "--baud: " + baud.error);
  }
  return *baud.value;
}

}  // namespace cli
