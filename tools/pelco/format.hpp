// Hex and decimal text for everything the tools print: bytes as the wire
// carries them, counts, times and positions. The put_ forms write at `at`
// and return the end, for writers that reserve their room once a line; the
// append_ forms add to a string. None allocates beyond what it appends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace pelco {

// The most any one put_ call below writes, but put_hex_bytes (three a byte).
inline constexpr std::size_t NUMBER_ROOM = 32;

// Text copied whole: a literal's length is known where it is written.
template <std::size_t N>
char* put(char* at, const char (&literal)[N]) {
  std::memcpy(at, literal, N - 1);
  return at + N - 1;
}
inline char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

enum class HexCase : bool { UPPER, LOWER };

// `value` in hex, at least `min_digits` digits (zeros in front): "1f", "0000a3b0".
char* put_hex(char* at, std::uint64_t value, std::size_t min_digits, HexCase letters);
// Bytes as two upper-case digits each, a space between: "FF 01 00 24 24 24 6D".
char* put_hex_bytes(char* at, std::span<const std::uint8_t> bytes);
// A byte as the decoder names it: "0x24".
char* put_hex_byte(char* at, std::uint8_t value);
// Decimal: "-12", "200".
char* put_decimal(char* at, std::int64_t value);
// Decimal, at least `digits` digits with zeros in front: "07".
char* put_zero_padded(char* at, std::uint64_t value, std::size_t digits);
// `value` in thousandths, half away from zero (std::llround(value * 1000)).
[[nodiscard]] std::int64_t thousandths(double value);
// Three decimals, "%.3f" without printf, half away from zero: "-0.500", "12.000".
char* put_milli(char* at, double value);
// Three decimals at most, trailing zeros dropped but one, half away from
// zero: "12.5", "12.0", "-0.001" (the JSON's numbers).
char* put_short_milli(char* at, double value);
// The same for a value already in thousandths.
char* put_short_thousandths(char* at, std::int64_t value);

void append_hex_bytes(std::string& out, const std::uint8_t* bytes, std::size_t count);
[[nodiscard]] std::string hex_bytes(const std::uint8_t* bytes, std::size_t count);
void append_hex_byte(std::string& out, std::uint8_t value);
void append_decimal(std::string& out, std::int64_t value);
// put_milli, right-aligned in `width`.
void append_milli(std::string& out, double value, std::size_t width);
// One decimal, "%.1f" (the exact binary value rounded, as printf does).
void append_tenths(std::string& out, double value);

}  // namespace pelco
