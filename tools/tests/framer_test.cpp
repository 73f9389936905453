// The receiver's framing: resynchronisation after noise, damaged and cut
// frames, and the same report whatever way the bytes are split.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "pelco/framer.hpp"
#include "tests/support/bytes.hpp"

namespace {

using pelco::FrameBytes;
using pelco::FramerEvent;
using support::Bytes;
using support::concat;

// What the framer reported: good and damaged frames, the length of each cut
// frame and of each run of noise.
struct Seen {
  std::vector<FrameBytes> frames;
  std::vector<FrameBytes> damaged;
  std::vector<std::uint64_t> cuts;
  std::vector<std::uint64_t> noise;

  // Compares all four lists, so an empty list in an expected value claims that nothing of that
  // kind was reported. The order between kinds is not kept here, for instance whether a cut came
  // before a run of noise.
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
      case FramerEvent::DAMAGED:
        seen.damaged.push_back(event.frame());
        break;
      // A cut frame is shorter than seven bytes and a run of noise can have any length, so of both
      // the length alone is kept.
      case FramerEvent::CUT:
        seen.cuts.push_back(event.length);
        break;
      case FramerEvent::NOISE:
        seen.noise.push_back(event.length);
        break;
    }
  });
  std::size_t at = 0;
  for (const std::size_t piece : pieces) {
    framer.feed(std::span(stream).subspan(at, piece));
    at += piece;
  }
  // The rest may be empty: in the byte by byte run `at` has reached the end by now, and feeding
  // nothing must change nothing.
  framer.feed(std::span(stream).subspan(at));
  // Reports what is still pending. Without it the cases `only_noise` and `cut_at_the_end` would
  // miss their last event, as no sync byte follows to end it.
  framer.finish();
  return seen;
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
  // Turns the first data byte from 0x24 into 0x25. The bytes now sum to 0x4E while the frame still
  // carries 0x4D.
  hit[4] ^= 0x01;
  EXPECT_FALSE(pelco::checksum_ok(hit));
}

// `name` becomes the end of the test's name, so it must be unique and made of letters, digits and
// underscores.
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
  // Stops short of both ends, so that neither piece is empty; a cut at 0 or at the full length
  // would repeat the run in one piece.
  for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
    EXPECT_EQ(frame_stream(c.stream, {cut}), c.expected) << "cut at " << cut;
  }
}

// Works on its own copy. One more modulo 256 can never equal the right sum: 0x4D becomes 0x4E, and
// 0xFF would wrap to 0x00.
FrameBytes with_bad_checksum(FrameBytes frame) {
  frame[6] = static_cast<std::uint8_t>(frame[6] + 1);
  return frame;
}

// Must stay below the frames it is made from, because objects at this level are initialised in the
// order they are written.
const FrameBytes BAD_PAN_LEFT = with_bad_checksum(PAN_LEFT);
// Damaged, with 0xFF inside: a sync byte that starts no frame.
const FrameBytes BAD_GO_TO_255 = with_bad_checksum(GO_TO_255);

// Each expected value lists good frames, damaged frames, cuts and noise, in that order. A sync
// byte in the address's place ends the frame before it: in `stray_sync_before_frame`, FF FF 64
// gives a cut of 1 and then the frame. A whole frame with a wrong sum stays one damaged frame even
// with FF as its sixth byte: FF 64 00 07 00 FF 6B is no cut of 5 with a new start after it,
// whether a frame or the end follows.
INSTANTIATE_TEST_SUITE_P(
    Framer, Resync,
    testing::Values(ResyncCase{"noise_before",
                               concat({{0x00, 0x12, 0x7E}, bytes_of(PAN_LEFT)}),
                               {{PAN_LEFT}, {}, {}, {3}}},
                    ResyncCase{"noise_between",
                               concat({bytes_of(PAN_LEFT), {0x55, 0xAA}, bytes_of(STOP)}),
                               {{PAN_LEFT, STOP}, {}, {}, {2}}},
                    ResyncCase{"bad_checksum_then_good",
                               concat({bytes_of(BAD_PAN_LEFT), bytes_of(PAN_LEFT)}),
                               {{PAN_LEFT}, {BAD_PAN_LEFT}, {}, {}}},
                    ResyncCase{"damaged_with_sync_inside_then_good",
                               concat({bytes_of(BAD_GO_TO_255), bytes_of(PAN_LEFT)}),
                               {{PAN_LEFT}, {BAD_GO_TO_255}, {}, {}}},
                    ResyncCase{"damaged_with_sync_inside_at_the_end",
                               concat({bytes_of(STOP), bytes_of(BAD_GO_TO_255)}),
                               {{STOP}, {BAD_GO_TO_255}, {}, {}}},
                    ResyncCase{"cut_frame_then_good",
                               concat({{0xFF, 0x01, 0x00}, bytes_of(PAN_LEFT)}),
                               {{PAN_LEFT}, {}, {3}, {}}},
                    ResyncCase{"two_cut_frames_then_good",
                               concat({{0xFF, 0x01}, {0xFF, 0x02, 0x03}, bytes_of(PAN_LEFT)}),
                               {{PAN_LEFT}, {}, {2, 3}, {}}},
                    ResyncCase{"stray_sync_before_frame",
                               concat({{0xFF}, bytes_of(GO_TO_255)}),
                               {{GO_TO_255}, {}, {1}, {}}},
                    ResyncCase{"sync_inside_data",
                               concat({bytes_of(GO_TO_255), bytes_of(PAN_LEFT)}),
                               {{GO_TO_255, PAN_LEFT}, {}, {}, {}}},
                    ResyncCase{"cut_at_the_end",
                               concat({bytes_of(STOP), {0xFF, 0x01, 0x00}}),
                               {{STOP}, {}, {3}, {}}},
                    ResyncCase{"noise_then_cut_frame",
                               concat({{0x00, 0x00}, {0xFF, 0x01}, bytes_of(STOP)}),
                               {{STOP}, {}, {2}, {2}}},
                    ResyncCase{"only_noise", Bytes(40, 0x00), {{}, {}, {}, {40}}}),
    [](const testing::TestParamInfo<ResyncCase>& param) { return std::string(param.param.name); });

TEST(Framer, EverySplitOfAValidStreamGivesTheSameFrames) {
  const Bytes stream = concat({bytes_of(PAN_LEFT), bytes_of(GO_TO_255)});
  const Seen expected{{PAN_LEFT, GO_TO_255}, {}, {}, {}};
  // Each of the 13 gaps between bytes is a cut or not: all 8192 ways.
  const std::size_t gaps = stream.size() - 1;
  for (std::uint32_t cuts = 0; cuts < (1U << gaps); ++cuts) {
    std::vector<std::size_t> pieces;
    // Counts the bytes of the piece being built; a set bit closes it. With `cuts` 5 (binary 101)
    // the pieces are 1 and 2 bytes long, and the last 11 bytes are not listed, since
    // `frame_stream` feeds the rest itself.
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

TEST(Framer, AQuietLineEndsARunOfNoiseButKeepsAPartialFrame) {
  Seen seen;
  std::vector<std::uint64_t> offsets;
  pelco::Framer framer([&](const FramerEvent& event) {
    // Recorded for events of every kind, also those the branches below pass over, so the size of
    // `offsets` shows whether anything at all was reported.
    offsets.push_back(event.offset);
    if (event.kind == FramerEvent::NOISE) {
      seen.noise.push_back(event.length);
    } else if (event.kind == FramerEvent::FRAME) {
      seen.frames.push_back(event.frame());
    }
  });
  framer.feed(Bytes{0x01, 0x02});
  EXPECT_TRUE(seen.noise.empty()) << "the run may go on";
  framer.end_noise();
  EXPECT_EQ(seen.noise, (std::vector<std::uint64_t>{2}));
  framer.feed(Bytes{0xFF, 0x01});
  framer.end_noise();
  EXPECT_EQ(offsets.size(), 1U) << "a partial frame is no noise";
  // The first two bytes came in a temporary that is gone by now, so the framer has to hold a
  // partial frame itself.
  framer.feed(Bytes{0x00, 0x00, 0x00, 0x00, 0x01});  // the rest of the stop frame
  EXPECT_EQ(seen.frames, (std::vector<FrameBytes>{STOP}));
  // The frame's offset is that of its sync byte, 2, not of the feed that completed it.
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 2}));
}

TEST(Framer, ShowsTheStartOfALongRunOfNoiseAndCountsAll) {
  std::vector<FramerEvent> events;
  pelco::Framer framer([&events](const FramerEvent& event) { events.push_back(event); });
  Bytes noise(100000);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<std::uint8_t>(i % 0xFF);  // never 0xFF
  }
  // Makes 24 pieces of 4096 bytes and a last one of 1696; `std::min` keeps that one inside the
  // buffer. The single event expected below shows that the end of a piece does not end a run.
  for (std::size_t at = 0; at < noise.size(); at += 4096) {
    framer.feed(std::span(noise).subspan(at, std::min<std::size_t>(4096, noise.size() - at)));
  }
  framer.finish();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].length, noise.size());
  EXPECT_EQ(Bytes(events[0].bytes().begin(), events[0].bytes().end()),
            Bytes(noise.begin(), noise.begin() + pelco::NOISE_SHOWN));
}

// Everything the framer says of an event, the bytes past those shown too.
using EventRecord = std::tuple<FramerEvent::Kind, std::uint64_t, std::uint64_t, bool, std::uint8_t,
                               std::array<std::uint8_t, pelco::NOISE_SHOWN>>;

// `piece` must not be 0, or the loop would never advance.
std::vector<EventRecord> events_of(const Bytes& stream, std::size_t piece) {
  std::vector<EventRecord> events;
  pelco::Framer framer([&events](const FramerEvent& event) {
    events.emplace_back(event.kind, event.offset, event.length, event.cut_by_end, event.shown_count,
                        event.shown);
  });
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    framer.feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
  }
  framer.finish();
  return events;
}

TEST(Framer, ALongMixedStreamGivesTheSameEventsReadInPiecesOfAnyLength) {
  // Good frames, frames with 0xFF inside, damaged and cut frames, stray
  // sync bytes and noise, in an order that puts each kind across the ends
  // of pieces of every length below.
  const std::vector<Bytes> parts{bytes_of(PAN_LEFT),      bytes_of(GO_TO_255),
                                 bytes_of(BAD_PAN_LEFT),  bytes_of(BAD_GO_TO_255),
                                 Bytes{0xFF, 0x01, 0x00}, Bytes{0xFF},
                                 Bytes{0x13, 0x37, 0x42}, bytes_of(STOP)};
  Bytes stream;
  std::uint32_t pick = 1;
  for (int i = 0; i < 600; ++i) {
    pick = pick * 1103515245U + 12345U;
    // A fixed start gives the same stream in every run, and the unsigned product wraps by
    // definition. The low bits of such a generator repeat quickly (the lowest three every 8
    // steps), hence the shift. The first pick is 16838 after it, and 16838 % 8 = 6 takes the noise
    // bytes.
    const Bytes& part = parts[(pick >> 16U) % parts.size()];
    stream.insert(stream.end(), part.begin(), part.end());
  }
  stream.insert(stream.end(), {0xFF, 0x02, 0x00});  // cut by the end
  const std::vector<EventRecord> whole = events_of(stream, stream.size());
  // Keeps the comparison below from passing on two empty lists. Noise parts that meet can join in
  // one event, so the floor lies under the 600 parts.
  ASSERT_GT(whole.size(), 500U);
  const std::vector<std::size_t> pieces{1, 2, 6, 7, 8, 13, 14, 15, 16, 21, 29, 100, 4096};
  for (const std::size_t piece : pieces) {
    EXPECT_EQ(events_of(stream, piece), whole) << "pieces of " << piece;
  }
}

TEST(Framer, ReportsStreamOffsets) {
  std::vector<std::pair<FramerEvent::Kind, std::uint64_t>> events;
  pelco::Framer framer(
      [&events](const FramerEvent& event) { events.emplace_back(event.kind, event.offset); });
  const Bytes stream = concat({{0x00}, bytes_of(BAD_PAN_LEFT), bytes_of(STOP)});
  // No `finish` here: the noise, the damaged frame and the last good frame must all be reported
  // from the feed alone. They start at 0, 1 and 8 of 15 bytes.
  framer.feed(stream);
  EXPECT_EQ(events,
            (std::vector<std::pair<FramerEvent::Kind, std::uint64_t>>{
                {FramerEvent::NOISE, 0}, {FramerEvent::DAMAGED, 1}, {FramerEvent::FRAME, 8}}));
  EXPECT_EQ(framer.bytes_seen(), stream.size());
  // Counted from the start of the line, not from the read they came in.
  events.clear();
  // The count goes on across feeds: this noise starts at 15, and the frame after its two bytes at
  // 17.
  framer.feed(Bytes{0x13, 0x37});
  framer.feed(bytes_of(STOP));
  EXPECT_EQ(events,
            (std::vector<std::pair<FramerEvent::Kind, std::uint64_t>>{
                {FramerEvent::NOISE, stream.size()}, {FramerEvent::FRAME, stream.size() + 2}}));
}

}  // namespace
