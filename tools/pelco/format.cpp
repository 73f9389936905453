#include "format.hpp"

#include <array>
#include <charconv>
#include <cmath>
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
  if (magnitude < 1000) {
    *at++ = static_cast<char>('0' + magnitude / 100);
    std::memcpy(at, &DIGIT_PAIRS[static_cast<std::size_t>(2 * (magnitude % 100))], 2);
    return at + 2;
  }
  std::array<char, 20> digits{};
  std::size_t start = digits.size();
  while (magnitude >= 10) {
    const auto pair = static_cast<std::size_t>(2 * (magnitude % 100));
    magnitude /= 100;
    start -= 2;
    digits[start] = DIGIT_PAIRS[pair];
    digits[start + 1] = DIGIT_PAIRS[pair + 1];
  }
  if (magnitude > 0) {
    digits[--start] = static_cast<char>('0' + magnitude);
  }
  const std::size_t count = digits.size() - start;
  std::memcpy(at, digits.data() + start, count);
  return at + count;
}

// Thousandths, half away from zero, with the sign written and the magnitude
// returned: a value above -0.0005 that is negative still rounds to zero and
// gets no sign.
std::uint64_t put_sign_of_thousandths(char*& at, double value) {
  const std::int64_t thousandths = std::llround(value * 1000.0);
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
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      *at++ = ' ';
    }
    *at++ = UPPER_DIGITS[bytes[i] >> 4U];
    *at++ = UPPER_DIGITS[bytes[i] & 0xFU];
  }
  return at;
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

char* put_milli(char* at, double value) {
  const std::uint64_t magnitude = put_sign_of_thousandths(at, value);
  at = put_unsigned(at, magnitude / 1000);
  *at++ = '.';
  return put_zero_padded(at, magnitude % 1000, 3);
}

char* put_short_milli(char* at, double value) {
  const std::uint64_t magnitude = put_sign_of_thousandths(at, value);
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
