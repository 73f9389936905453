// Writes a Pelco D byte stream like a busy line's for the monitor benchmark:
// keyboard traffic to a few cameras (moves at changing speeds, zooms, stops,
// presets, auxiliaries) with runs of noise between the frames making up a
// given share of the bytes. The same seed gives the same stream.
// Usage: make_capture BYTES NOISE_PERCENT > capture.bin
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::array<std::uint8_t, 7> frame(std::uint8_t address, std::uint8_t cmd1, std::uint8_t cmd2,
                                  std::uint8_t data1, std::uint8_t data2) {
  std::array<std::uint8_t, 7> bytes{0xFF, address, cmd1, cmd2, data1, data2, 0};
  bytes[6] = static_cast<std::uint8_t>((0U + address + cmd1 + cmd2 + data1 + data2) & 0xFFU);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_capture BYTES NOISE_PERCENT\n", stderr);
    return 2;
  }
  const auto total = std::strtoull(argv[1], nullptr, 10);
  const double noise_share = std::strtod(argv[2], nullptr) / 100.0;
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> speed(0, 0x3F);
  std::uniform_int_distribution<int> noise_byte(0, 0xFE);
  std::uniform_int_distribution<int> run_length(1, 32);
  std::vector<std::uint8_t> out;
  out.reserve(1U << 20U);
  std::uint64_t written = 0;
  std::uint64_t noise = 0;
  const auto flush = [&out] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };
  while (written < total) {
    if (static_cast<double>(noise) < noise_share * static_cast<double>(written)) {
      const int run = run_length(random);
      for (int i = 0; i < run; ++i) {
        out.push_back(static_cast<std::uint8_t>(noise_byte(random)));
      }
      noise += static_cast<std::uint64_t>(run);
      written += static_cast<std::uint64_t>(run);
    } else {
      const auto address = static_cast<std::uint8_t>(1 + pick(random) % 4);
      const int kind = pick(random);
      std::array<std::uint8_t, 7> bytes{};
      if (kind < 45) {  // pan and tilt
        static constexpr std::array<std::uint8_t, 8> MOVES{0x02, 0x04, 0x08, 0x10,
                                                           0x0A, 0x0C, 0x12, 0x14};
        bytes = frame(address, 0x00, MOVES[static_cast<std::size_t>(kind % 8)],
                      static_cast<std::uint8_t>(speed(random)),
                      static_cast<std::uint8_t>(speed(random)));
      } else if (kind < 60) {  // the lens
        static constexpr std::array<std::array<std::uint8_t, 2>, 4> LENS{
            {{0x00, 0x20}, {0x00, 0x40}, {0x01, 0x00}, {0x02, 0x00}}};
        const auto& lens = LENS[static_cast<std::size_t>(kind % 4)];
        bytes = frame(address, lens[0], lens[1], 0x00, 0x00);
      } else if (kind < 90) {  // stop
        bytes = frame(address, 0x00, 0x00, 0x00, 0x00);
      } else if (kind < 95) {  // go to or set a preset
        bytes = frame(address, 0x00, kind % 2 == 0 ? 0x07 : 0x03, 0x00,
                      static_cast<std::uint8_t>(1 + kind % 8));
      } else {  // an auxiliary
        bytes = frame(address, 0x00, kind % 2 == 0 ? 0x09 : 0x0B, 0x00, 0x01);
      }
      out.insert(out.end(), bytes.begin(), bytes.end());
      written += bytes.size();
    }
    if (out.size() >= (1U << 20U)) {
      flush();
    }
  }
  flush();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
