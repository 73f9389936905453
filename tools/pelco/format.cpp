#include "pelco/format.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

namespace pelco {
namespace {

constexpr std::string_view UPPER_DIGITS = "0123456789ABCDEF";
constexpr std::string_view LOWER_DIGITS = "0123456789abcdef";

// "00" to "99", for two digits at a time.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// "00 " to "FF ", for a byte and the space after it.
constexpr std::array<char, 768> HEX_PAIRS = [] {
  std::array<char, 768> pairs{};
  for (std::size_t i = 0; i < 256; ++i) {
    pairs[3 * i] = UPPER_DIGITS[i >> 4U];
    pairs[3 * i + 1] = UPPER_DIGITS[i & 0xFU];
    pairs[3 * i + 2] = ' ';
  }
  return pairs;
}();

// 10 to the power of each index, 10^0 to 10^19.
constexpr std::array<std::uint64_t, 20> POWERS_OF_TEN = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& each : powers) {
    each = power;
    power *= 10;
  }
  return powers;
}();

// From the number of bits, without a loop: bits * 1233 / 4096 is log10(2)
// times the bits, the number of digits or one less, which one compare with
// a power of ten settles. Offsets and times are many digits long, and a
// loop of multiplications by ten was a chain of waits.
std::size_t digit_count(std::uint64_t value) {
  const auto guess = static_cast<std::size_t>(std::bit_width(value | 1U) * 1233U) >> 12U;
  return guess + 1 - (guess > 0 && value < POWERS_OF_TEN[guess] ? 1 : 0);
}

char* put_unsigned(char* at, std::uint64_t magnitude) {
  // Most numbers here are bytes, speeds and angles: below 1000.
  if (magnitude < 10) {
    *at++ = static_cast<char>('0' + magnitude);
    return at;
  }
  if (magnitude < 100) {
    std::memcpy(at, &DIGIT_PAIRS[static_cast<std::size_t>(2 * magnitude)], 2);
    return at + 2;
  }
  // Written from the end, two digits at a time.
  char* const end = at + digit_count(magnitude);
  char* digit = end;
  while (magnitude >= 100) {
    digit -= 2;
    std::memcpy(digit, &DIGIT_PAIRS[static_cast<std::size_t>(2 * (magnitude % 100))], 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    std::memcpy(digit - 2, &DIGIT_PAIRS[static_cast<std::size_t>(2 * magnitude)], 2);
  } else {
    *(digit - 1) = static_cast<char>('0' + magnitude);
  }
  return end;
}

// The magnitude of `thousandths`, with its sign written.
std::uint64_t put_sign(char*& at, std::int64_t thousandths) {
  if (thousandths < 0) {
    *at++ = '-';
    return ~static_cast<std::uint64_t>(thousandths) + 1;
  }
  return static_cast<std::uint64_t>(thousandths);
}

}  // namespace

char* put_hex(char* at, std::uint64_t value, std::size_t min_digits, HexCase letters) {
  const std::string_view digits = letters == HexCase::UPPER ? UPPER_DIGITS : LOWER_DIGITS;
  std::array<char, 16> text{};
  std::size_t start = text.size();
  do {
    text[--start] = digits[value & 0xFU];
    value >>= 4U;
  } while (value != 0 || text.size() - start < min_digits);
  const std::size_t count = text.size() - start;
  std::memcpy(at, text.data() + start, count);
  return at + count;
}

char* put_hex_bytes(char* at, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return at;
  }
  // Three characters a byte, "FF ", but no space after the last.
  const std::size_t last = bytes.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    std::memcpy(at, &HEX_PAIRS[3 * std::size_t{bytes[i]}], 3);
    at += 3;
  }
  std::memcpy(at, &HEX_PAIRS[3 * std::size_t{bytes[last]}], 2);
  return at + 2;
}

char* put_hex_byte(char* at, std::uint8_t value) {
  *at++ = '0';
  *at++ = 'x';
  *at++ = UPPER_DIGITS[value >> 4U];
  *at++ = UPPER_DIGITS[value & 0xFU];
  return at;
}

char* put_decimal(char* at, std::int64_t value) {
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *at++ = '-';
    magnitude = ~magnitude + 1;
  }
  return put_unsigned(at, magnitude);
}

char* put_zero_padded(char* at, std::uint64_t value, std::size_t digits) {
  std::array<char, 20> text{};
  char* const end = put_unsigned(text.data(), value);
  const auto count = static_cast<std::size_t>(end - text.data());
  for (std::size_t i = count; i < digits; ++i) {
    *at++ = '0';
  }
  std::memcpy(at, text.data(), count);
  return at + count;
}

std::int64_t thousandths(double value) {
  // As std::llround, without the call: a half rounds away from zero, and a
  // value just under a half (whose sum with 0.5 rounds up to the next
  // integer) is put back.
  const double scaled = value * 1000.0;
  if (scaled >= 0.0) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): corrected just below
    auto rounded = static_cast<std::int64_t>(scaled + 0.5);
    if (static_cast<double>(rounded) - scaled > 0.5) {
      --rounded;
    }
    return rounded;
  }
  auto rounded = static_cast<std::int64_t>(scaled - 0.5);
  if (scaled - static_cast<double>(rounded) > 0.5) {
    ++rounded;
  }
  return rounded;
}

char* put_milli(char* at, double value) {
  const std::uint64_t magnitude = put_sign(at, thousandths(value));
  at = put_unsigned(at, magnitude / 1000);
  const std::uint64_t fraction = magnitude % 1000;
  *at++ = '.';
  *at++ = static_cast<char>('0' + fraction / 100);
  std::memcpy(at, &DIGIT_PAIRS[static_cast<std::size_t>(2 * (fraction % 100))], 2);
  return at + 2;
}

char* put_short_milli(char* at, double value) {
  return put_short_thousandths(at, thousandths(value));
}

char* put_short_thousandths(char* at, std::int64_t value) {
  const std::uint64_t magnitude = put_sign(at, value);
  at = put_unsigned(at, magnitude / 1000);
  const std::uint64_t fraction = magnitude % 1000;
  *at++ = '.';
  *at++ = static_cast<char>('0' + fraction / 100);
  if (fraction % 100 != 0) {
    *at++ = static_cast<char>('0' + fraction / 10 % 10);
    if (fraction % 10 != 0) {
      *at++ = static_cast<char>('0' + fraction % 10);
    }
  }
  return at;
}

void append_hex_bytes(std::string& out, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  const std::size_t before = out.size();
  out.resize(before + 3 * count - 1);
  put_hex_bytes(out.data() + before, std::span(bytes, count));
}

std::string hex_bytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  append_hex_bytes(text, bytes, count);
  return text;
}

void append_hex_byte(std::string& out, std::uint8_t value) {
  std::array<char, 4> text{};
  put_hex_byte(text.data(), value);
  out.append(text.data(), text.size());
}

void append_decimal(std::string& out, std::int64_t value) {
  std::array<char, NUMBER_ROOM> text{};
  out.append(text.data(), put_decimal(text.data(), value));
}

void append_milli(std::string& out, double value, std::size_t width) {
  std::array<char, NUMBER_ROOM> text{};
  const auto length = static_cast<std::size_t>(put_milli(text.data(), value) - text.data());
  if (length < width) {
    out.append(width - length, ' ');
  }
  out.append(text.data(), length);
}

void append_tenths(std::string& out, double value) {
  std::array<char, NUMBER_ROOM> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
  out.append(text.data(), result.ptr);
}

}  // namespace pelco
