// The receiver's framing: resynchronisation after noise and bad checksums,
// and the same frames whatever way the bytes are split.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pelco::FrameBytes;
using pelco::FramerEvent;

// What the framer reported, with the skipped bytes added up: how they are
// grouped depends on how the bytes arrived.
struct Seen {
  std::vector<FrameBytes> frames;
  std::vector<FrameBytes> bad;
  std::size_t skipped = 0;

  friend bool operator==(const Seen&, const Seen&) = default;
};

// Feeds `stream` in pieces of the given lengths (the rest in one piece).
Seen frame_stream(const Bytes& stream, const std::vector<std::size_t>& pieces = {}) {
  Seen seen;
  pelco::Framer framer([&seen](const FramerEvent& event) {
    switch (event.kind) {
      case FramerEvent::FRAME:
        seen.frames.push_back(event.frame());
        break;
      case FramerEvent::BAD_CHECKSUM:
        seen.bad.push_back(event.frame());
        break;
      case FramerEvent::SKIPPED:
        seen.skipped += event.bytes.size();
        break;
    }
  });
  std::size_t at = 0;
  for (const std::size_t piece : pieces) {
    framer.feed(std::span(stream).subspan(at, piece));
    at += piece;
  }
  framer.feed(std::span(stream).subspan(at));
  framer.finish();
  return seen;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

Bytes bytes_of(const FrameBytes& frame) { return {frame.begin(), frame.end()}; }

const FrameBytes PAN_LEFT = pelco::make_frame(0x01, 0x00, 0x04, 0x24, 0x24);
const FrameBytes GO_TO_255 = pelco::make_frame(0x64, 0x00, 0x07, 0x00, 0xFF);  // FF inside
const FrameBytes STOP = pelco::make_frame(0x01, 0x00, 0x00, 0x00, 0x00);

TEST(Checksum, SumsBytesOneToFiveModulo256) {
  EXPECT_EQ(PAN_LEFT, (FrameBytes{0xFF, 0x01, 0x00, 0x04, 0x24, 0x24, 0x4D}));
  EXPECT_EQ(GO_TO_255[6], 0x6A);  // 0x64 + 0x07 + 0xFF wraps
  EXPECT_TRUE(pelco::checksum_ok(PAN_LEFT));
  FrameBytes hit = PAN_LEFT;
  hit[4] ^= 0x01;
  EXPECT_FALSE(pelco::checksum_ok(hit));
}

struct ResyncCase {
  const char* name;
  Bytes stream;
  Seen expected;
};

class Resync : public testing::TestWithParam<ResyncCase> {};

TEST_P(Resync, RecoversAtTheNextSyncWithoutLosingTheGoodFrame) {
  const ResyncCase& c = GetParam();
  EXPECT_EQ(frame_stream(c.stream), c.expected) << "all at once";
  // Byte by byte, and cut in two at every point.
  EXPECT_EQ(frame_stream(c.stream, std::vector<std::size_t>(c.stream.size(), 1)), c.expected)
      << "byte by byte";
  for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
    EXPECT_EQ(frame_stream(c.stream, {cut}), c.expected) << "cut at " << cut;
  }
}

FrameBytes with_bad_checksum(FrameBytes frame) {
  frame[6] = static_cast<std::uint8_t>(frame[6] + 1);
  return frame;
}

const FrameBytes BAD_PAN_LEFT = with_bad_checksum(PAN_LEFT);
// A frame cut short after three bytes, with the next frame following: the
// seven bytes from the first sync are the cut frame and the start of the
// next one.
const FrameBytes CUT_THEN_NEXT{0xFF, 0x01, 0x00, 0xFF, 0x01, 0x00, 0x04};

INSTANTIATE_TEST_SUITE_P(
    Framer, Resync,
    testing::Values(
        ResyncCase{
            "noise_before", concat({{0x00, 0x12, 0x7E}, bytes_of(PAN_LEFT)}), {{PAN_LEFT}, {}, 3}},
        ResyncCase{"noise_between",
                   concat({bytes_of(PAN_LEFT), {0x55, 0xAA}, bytes_of(STOP)}),
                   {{PAN_LEFT, STOP}, {}, 2}},
        ResyncCase{"bad_checksum_then_good",
                   concat({bytes_of(BAD_PAN_LEFT), bytes_of(PAN_LEFT)}),
                   {{PAN_LEFT}, {BAD_PAN_LEFT}, 0}},
        ResyncCase{"cut_frame_then_good",
                   concat({{0xFF, 0x01, 0x00}, bytes_of(PAN_LEFT)}),
                   {{PAN_LEFT}, {CUT_THEN_NEXT}, 0}},
        ResyncCase{"stray_sync_before_frame",
                   concat({{0xFF}, bytes_of(GO_TO_255)}),
                   {{GO_TO_255}, {{0xFF, 0xFF, 0x64, 0x00, 0x07, 0x00, 0xFF}}, 0}},
        ResyncCase{"sync_inside_data",
                   concat({bytes_of(GO_TO_255), bytes_of(PAN_LEFT)}),
                   {{GO_TO_255, PAN_LEFT}, {}, 0}},
        ResyncCase{"cut_at_the_end", concat({bytes_of(STOP), {0xFF, 0x01, 0x00}}), {{STOP}, {}, 3}},
        ResyncCase{"only_noise", {0x01, 0x02, 0x03}, {{}, {}, 3}}),
    [](const testing::TestParamInfo<ResyncCase>& param) { return std::string(param.param.name); });

TEST(Framer, EverySplitOfAValidStreamGivesTheSameFrames) {
  const Bytes stream = concat({bytes_of(PAN_LEFT), bytes_of(GO_TO_255)});
  const Seen expected{{PAN_LEFT, GO_TO_255}, {}, 0};
  // Each of the 13 gaps between bytes is a cut or not: all 8192 ways.
  const std::size_t gaps = stream.size() - 1;
  for (std::uint32_t cuts = 0; cuts < (1U << gaps); ++cuts) {
    std::vector<std::size_t> pieces;
    std::size_t length = 1;
    for (std::size_t gap = 0; gap < gaps; ++gap) {
      if ((cuts >> gap) & 1U) {
        pieces.push_back(length);
        length = 1;
      } else {
        ++length;
      }
    }
    ASSERT_EQ(frame_stream(stream, pieces), expected) << "cuts " << cuts;
  }
}

TEST(Framer, ReportsStreamOffsets) {
  std::vector<std::pair<FramerEvent::Kind, std::uint64_t>> events;
  pelco::Framer framer(
      [&events](const FramerEvent& event) { events.emplace_back(event.kind, event.offset); });
  const Bytes stream = concat({{0x00}, bytes_of(BAD_PAN_LEFT), bytes_of(STOP)});
  framer.feed(stream);
  EXPECT_EQ(
      events,
      (std::vector<std::pair<FramerEvent::Kind, std::uint64_t>>{
          {FramerEvent::SKIPPED, 0}, {FramerEvent::BAD_CHECKSUM, 1}, {FramerEvent::FRAME, 8}}));
  EXPECT_EQ(framer.bytes_seen(), stream.size());
}

}  // namespace
