// Hex and decimal text: the rounding, signs and widths every column and
// JSON number of the tools rests on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pelco/format.hpp"

namespace {

struct NumberCase {
  double value;
  const char* milli;        // "%.3f"
  const char* short_milli;  // the JSON's
  const char* tenths;       // "%.1f"
};

TEST(Format, NumbersRoundHalfAwayFromZeroAndKeepTheirSign) {
  const std::vector<NumberCase> cases{
      {0.0, "0.000", "0.0", "0.0"},
      {12.5, "12.500", "12.5", "12.5"},
      {0.0027, "0.003", "0.003", "0.0"},  // rounded, not cut
      {-0.0027, "-0.003", "-0.003", "-0.0"},
      {-0.5, "-0.500", "-0.5", "-0.5"},
      {-0.0004, "0.000", "0.0", "-0.0"},  // rounds to nothing: no sign
      {1.9996, "2.000", "2.0", "2.0"},
      {0.0005, "0.001", "0.001", "0.0"},  // a half goes up
      {-2.0005, "-2.001", "-2.001", "-2.0"},
      {100.25, "100.250", "100.25", "100.2"},  // %.1f of the exact binary value
      {359.999, "359.999", "359.999", "360.0"},
      {208333.3337, "208333.334", "208333.334", "208333.3"},
  };
  for (const auto& c : cases) {
    std::array<char, pelco::NUMBER_ROOM> text{};
    EXPECT_EQ(std::string(text.data(), pelco::put_milli(text.data(), c.value)), c.milli) << c.value;
    EXPECT_EQ(std::string(text.data(), pelco::put_short_milli(text.data(), c.value)), c.short_milli)
        << c.value;
    std::string tenths;
    pelco::append_tenths(tenths, c.value);
    EXPECT_EQ(tenths, c.tenths) << c.value;
  }
}

TEST(Format, ColumnsAndDigits) {
  std::string out;
  pelco::append_milli(out, 0.0009, 8);
  EXPECT_EQ(out, "   0.001");
  out.clear();
  pelco::append_milli(out, 123456.5, 8);  // wider than the column: pushes on
  EXPECT_EQ(out, "123456.500");

  std::array<char, pelco::NUMBER_ROOM> text{};
  const auto put = [&text](char* end) { return std::string(text.data(), end); };
  EXPECT_EQ(put(pelco::put_hex(text.data(), 0xA3B0, 8, pelco::HexCase::LOWER)), "0000a3b0");
  EXPECT_EQ(put(pelco::put_hex(text.data(), 0x123456789, 8, pelco::HexCase::LOWER)), "123456789");
  EXPECT_EQ(put(pelco::put_hex(text.data(), 0x1F, 4, pelco::HexCase::UPPER)), "001F");
  EXPECT_EQ(put(pelco::put_hex_byte(text.data(), 0x0A)), "0x0A");
  EXPECT_EQ(put(pelco::put_zero_padded(text.data(), 7, 3)), "007");
  EXPECT_EQ(put(pelco::put_zero_padded(text.data(), 1234, 3)), "1234");
  std::vector<std::int64_t> decimals{
      0, 9, 10, 99, 100, 999, 1000, 12345678, -1, -100, 18446744073709551, INT64_MIN, INT64_MAX};
  // Each side of every power of ten, where the count of digits changes.
  for (std::int64_t power = 10; power <= INT64_MAX / 10; power *= 10) {
    decimals.insert(decimals.end(), {power - 1, power, 10 * power - 1, -power});
  }
  for (const std::int64_t value : decimals) {
    EXPECT_EQ(put(pelco::put_decimal(text.data(), value)), std::to_string(value));
  }
  const std::array<std::uint8_t, 3> bytes{0xFF, 0x01, 0x6D};
  EXPECT_EQ(pelco::hex_bytes(bytes.data(), bytes.size()), "FF 01 6D");
  EXPECT_EQ(pelco::hex_bytes(bytes.data(), 1), "FF");
  EXPECT_EQ(pelco::hex_bytes(bytes.data(), 0), "");
}

}  // namespace
