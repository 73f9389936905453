// Two writers on one line: the monitor takes apart frames whose bytes are
// mixed together, and finds nothing of the kind on a line with one writer,
// however much noise, damage and lost bytes it carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pelco/format.hpp"
#include "pelco/monitor_text.hpp"
#include "tests/frame_bytes.hpp"

namespace {

using frame_bytes::add;
using frame_bytes::Bytes;
using frame_bytes::frame;

struct Found {
  std::vector<pelco::Interleaving> pairs;
  pelco::LineCounts counts;
  std::string summary;
};

// Feeds the stream in pieces of `piece` bytes (random pieces for 0).
Found monitor(const Bytes& stream, std::size_t piece, unsigned seed = 1) {
  Found found;
  pelco::Monitor monitor([](const pelco::MonitorEvent&) {});
  monitor.on_interleaving(
      [&found](const pelco::Interleaving& pair, double) { found.pairs.push_back(pair); });
  std::mt19937 random(seed);
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t size = piece != 0 ? piece : 1 + random() % 64;
    const std::size_t count = std::min(size, stream.size() - at);
    monitor.feed(std::span(stream).subspan(at, count), 0.0);
    at += count;
  }
  monitor.finish(0.0);
  found.counts = monitor.counts();
  found.summary = pelco::summary_text(monitor);
  return found;
}

// Two frames mixed by `pattern`: 'a' takes the first frame's next byte,
// 'b' the second's.
Bytes mixed(const Bytes& a, const Bytes& b, const std::string& pattern) {
  Bytes out;
  std::size_t from_a = 0;
  std::size_t from_b = 0;
  for (const char c : pattern) {
    out.push_back(c == 'a' ? a.at(from_a++) : b.at(from_b++));
  }
  return out;
}

TEST(Interleaving, TwoFramesMixedByteByByteAreTakenApartAgain) {
  const Bytes pan = frame(1, 0x00, 0x04, 0x24, 0x00);     // cam 1, pan left
  const Bytes zoom = frame(2, 0x00, 0x20, 0x00, 0x00);    // cam 2, zoom tele
  const Bytes preset = frame(7, 0x00, 0x07, 0x00, 0x05);  // cam 7, go to preset 5
  struct Case {
    const char* how;
    Bytes first;
    Bytes second;
    std::string pattern;
  };
  const std::vector<Case> cases{
      {"one byte each in turn", pan, zoom,
       "abababababab"
       "ab"},
      {"the second inside the first, after its sync byte", pan, zoom, "abbbbbbbaaaaaa"},
      {"the second inside the first, after three bytes", pan, zoom, "aaabbbbbbbaaaa"},
      {"the second starts before the first's checksum", pan, zoom, "aaaaaabbbbbbba"},
      {"runs of two", zoom, preset, "aabbaabbaabbab"},
      {"an extended command inside a standard one", pan, preset, "aaaabbbabbbbaa"},
  };
  // Twice, between whole frames: one mixed pair alone may be chance.
  for (const Case& c : cases) {
    Bytes stream = frame(3, 0x00, 0x00, 0x00, 0x00);
    add(stream, mixed(c.first, c.second, c.pattern));
    add(stream, frame(3, 0x00, 0x02, 0x10, 0x00));
    add(stream, mixed(c.first, c.second, c.pattern));
    add(stream, frame(3, 0x00, 0x00, 0x00, 0x00));
    // With only a sync byte of the first frame before the second starts,
    // either may be called the first.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, stream.size()}) {
      const Found found = monitor(stream, piece);
      ASSERT_EQ(found.pairs.size(), 2U) << c.how << ", pieces of " << piece;
      for (const std::uint64_t offset : {7U, 28U}) {
        const auto& pair = found.pairs[offset == 7U ? 0 : 1];
        EXPECT_EQ(pair.offset, offset) << c.how;
        const Bytes first(pair.first.begin(), pair.first.end());
        const Bytes second(pair.second.begin(), pair.second.end());
        // Compared as equals, not in a std::set: GCC 12 at -O3 warns falsely
        // on the ordering of byte vectors (-Werror=stringop-overread).
        const bool same_two =
            (first == c.first && second == c.second) || (first == c.second && second == c.first);
        EXPECT_TRUE(same_two) << c.how << ": " << ::testing::PrintToString(first) << " and "
                              << ::testing::PrintToString(second);
        if (c.pattern[1] == 'a') {
          EXPECT_EQ(first, c.first) << c.how;
        }
      }
      EXPECT_EQ(found.counts.interleaved_frames, 4U) << c.how;
      // The frames around the pairs are still whole.
      EXPECT_EQ(found.counts.frames[3], 3U) << c.how;
    }
  }
}

// A clean line keeps only the tail of each large piece it reads; a pair
// that starts in the tail of one piece and ends in the next is still whole.
TEST(Interleaving, APairAfterALongCleanStretchIsFoundWhereverThePiecesEnd) {
  const Bytes pan = frame(1, 0x00, 0x04, 0x24, 0x00);
  const Bytes zoom = frame(2, 0x00, 0x20, 0x00, 0x00);
  constexpr std::size_t CLEAN_FRAMES = 30;
  Bytes stream;
  for (std::size_t i = 0; i < CLEAN_FRAMES; ++i) {
    add(stream, frame(3, 0x00, 0x02, 0x10, 0x00));
  }
  const std::uint64_t first_pair = stream.size();
  add(stream, mixed(pan, zoom, "aaabbbbbbbaaaa"));
  add(stream, frame(3, 0x00, 0x00, 0x00, 0x00));
  const std::uint64_t second_pair = stream.size();
  add(stream, mixed(pan, zoom, "aaabbbbbbbaaaa"));
  add(stream, frame(3, 0x00, 0x00, 0x00, 0x00));
  // Pieces ending before the first pair, just after its sync byte, inside
  // it, at its end, and inside the second.
  for (const std::size_t piece : {113U, 120U, 128U, 211U, 215U, 224U, 240U}) {
    const Found found = monitor(stream, piece);
    ASSERT_EQ(found.pairs.size(), 2U) << "pieces of " << piece;
    EXPECT_EQ(found.pairs[0].offset, first_pair) << "pieces of " << piece;
    EXPECT_EQ(found.pairs[1].offset, second_pair) << "pieces of " << piece;
    const Bytes first(found.pairs[1].first.begin(), found.pairs[1].first.end());
    EXPECT_EQ(first, pan) << "pieces of " << piece;
    EXPECT_EQ(found.counts.frames[3], CLEAN_FRAMES + 2) << "pieces of " << piece;
  }
}

TEST(Interleaving, OnePairAloneIsHeldBackAndTheSummaryNamesTheAddresses) {
  const Bytes pan = frame(1, 0x00, 0x04, 0x24, 0x00);
  const Bytes zoom = frame(2, 0x00, 0x20, 0x00, 0x00);
  const Bytes stop = frame(1, 0x00, 0x00, 0x00, 0x00);
  Bytes stream = mixed(pan, zoom, "aabbbbbbbaaaaa");
  const Found once = monitor(stream, 0);
  EXPECT_TRUE(once.pairs.empty());
  EXPECT_NE(once.summary.find(" 0 interleaved\n"), std::string::npos) << once.summary;
  add(stream, mixed(zoom, stop, "aaaabbbbbbbaaa"));
  const Found twice = monitor(stream, 0);
  EXPECT_EQ(twice.pairs.size(), 2U);
  EXPECT_EQ(twice.counts.interleaved_frames, 4U);
  EXPECT_NE(twice.summary.find(", 4 interleaved\ntwo writers on this line? 4 frames interleaved, "
                               "cam 1 with cam 2\n"),
            std::string::npos)
      << twice.summary;
  std::string line;
  pelco::append_interleaving_text(line, twice.pairs[0]);
  EXPECT_EQ(line,
            "two writers on this line? frames to cam 1 and cam 2 interleave: "
            "FF 01 00 04 24 00 29 | FF 02 00 20 00 00 22");
}

TEST(Interleaving, MixedBytesThatDoNotMakeTwoSoundFramesAreNotNamed) {
  const Bytes pan = frame(1, 0x00, 0x04, 0x24, 0x00);
  Bytes same_address = pan;
  same_address[4] = 0x10;
  same_address[6] = pelco::checksum(pelco::FrameBytes{0xFF, 1, 0, 4, 0x10, 0, 0});
  Bytes reserved = frame(2, 0x60, 0x04, 0x24, 0x00);   // command 1 bits no command uses
  Bytes both_ways = frame(2, 0x00, 0x06, 0x24, 0x00);  // left and right at once
  struct Case {
    const char* how;
    Bytes stream;
  };
  Bytes cut_then_frames = Bytes(pan.begin(), pan.begin() + 3);
  add(cut_then_frames, frame(2, 0x00, 0x20, 0x00, 0x00));
  add(cut_then_frames, frame(2, 0x00, 0x00, 0x00, 0x00));
  const std::vector<Case> cases{
      {"two frames to one address", mixed(pan, same_address, "aaabbbbbbbaaaa")},
      {"a command with reserved bits", mixed(pan, reserved, "aaabbbbbbbaaaa")},
      {"a command to pan both ways", mixed(pan, both_ways, "aaabbbbbbbaaaa")},
      {"a cut frame and whole frames after it", cut_then_frames},
      {"mixed frames followed by a byte that starts no frame",
       [&] {
         Bytes stream = mixed(pan, frame(2, 0x00, 0x20, 0x00, 0x00), "aaabbbbbbbaaaa");
         stream.push_back(0x00);
         return stream;
       }()},
  };
  for (const Case& c : cases) {
    Bytes twice = c.stream;
    add(twice, frame(3, 0x00, 0x00, 0x00, 0x00));
    add(twice, c.stream);
    const Found found = monitor(twice, 0);
    EXPECT_EQ(found.counts.interleaved_frames, 0U) << c.how;
    EXPECT_TRUE(found.pairs.empty()) << c.how;
  }
}

// A line with one writer and every mishap a line has: noise of any bytes
// (sync bytes too), frames cut short, frames that lost a byte, frames with
// a byte changed. Commands are the module's kind or any bytes at all.
Bytes noisy_line(unsigned seed, std::size_t frames) {
  std::mt19937 random(seed);
  const auto byte = [&random] { return static_cast<std::uint8_t>(random() & 0xFFU); };
  Bytes stream;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto address = static_cast<std::uint8_t>(1 + random() % 4);
    Bytes next;
    switch (random() % 4) {
      case 0:
        next = frame(address, byte(), byte(), byte(), byte());
        break;
      case 1:
        next = frame(address, 0x00, static_cast<std::uint8_t>(2U << (random() % 6)),
                     static_cast<std::uint8_t>(random() % 0x40), 0x00);
        break;
      case 2:
        next = frame(address, 0x00, 0x07, 0x00, static_cast<std::uint8_t>(random() % 256));
        break;
      default:
        next = frame(address, 0x00, 0x00, 0x00, 0x00);
        break;
    }
    switch (random() % 8) {
      case 0:
        for (std::size_t n = 1 + random() % 24; n > 0; --n) {
          stream.push_back(byte());
        }
        break;
      case 1:
        next.resize(1 + random() % 6);
        break;
      case 2:
        next.erase(next.begin() + 1 + static_cast<std::ptrdiff_t>(random() % 6));
        break;
      case 3:
        next[1 + random() % 6] = byte();
        break;
      default:
        break;
    }
    add(stream, next);
  }
  return stream;
}

TEST(Interleaving, ALineWithOneWriterHasNoneWhateverItsNoise) {
  for (unsigned seed = 1; seed <= 100; ++seed) {
    const Bytes stream = noisy_line(seed, 5000);
    const Found found = monitor(stream, 0, seed);
    EXPECT_GT(found.counts.cut_frames + found.counts.damaged_frames, 1000U) << seed;
    EXPECT_EQ(found.counts.interleaved_frames, 0U) << "seed " << seed;
    for (const auto& pair : found.pairs) {
      ADD_FAILURE() << "seed " << seed << ": " << pelco::hex_bytes(pair.first.data(), 7) << " | "
                    << pelco::hex_bytes(pair.second.data(), 7) << " at " << pair.offset << ": "
                    << pelco::hex_bytes(stream.data() + pair.offset - 14, 14) << " [ "
                    << pelco::hex_bytes(stream.data() + pair.offset, 14) << " ] "
                    << pelco::hex_bytes(stream.data() + pair.offset + 14, 14);
    }
    EXPECT_NE(found.summary.find(" 0 interleaved\n"), std::string::npos);
    EXPECT_EQ(found.summary.find("two writers"), std::string::npos);
  }
}

}  // namespace
