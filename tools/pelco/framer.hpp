// Receiver-side framing of a Pelco D byte stream: sync on 0xFF, take seven
// bytes, check the sum of bytes 1 to 5. Bytes may arrive in any split, and
// what the framer reports does not depend on the split.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace pelco {

inline constexpr std::uint8_t SYNC = 0xFF;
inline constexpr std::size_t FRAME_SIZE = 7;
// A run of noise keeps this many of its first bytes to show; the rest are
// only counted, so a megabyte of noise costs no memory.
inline constexpr std::size_t NOISE_SHOWN = 16;

using FrameBytes = std::array<std::uint8_t, FRAME_SIZE>;
// Seven bytes of a frame where they lie: in a FrameBytes, in the framer's
// event, in a buffer.
using FrameView = std::span<const std::uint8_t, FRAME_SIZE>;

// The checksum a frame must carry in byte 6: bytes 1 to 5 summed modulo 256.
[[nodiscard]] std::uint8_t checksum(FrameView frame);
[[nodiscard]] bool checksum_ok(FrameView frame);
// Builds a frame with its checksum.
[[nodiscard]] FrameBytes make_frame(std::uint8_t address, std::uint8_t cmd1, std::uint8_t cmd2,
                                    std::uint8_t data1, std::uint8_t data2);

// What the framer found. `offset` is the stream position of the first byte,
// `length` the number of bytes the event covers.
struct FramerEvent {
  enum Kind : std::uint8_t {
    FRAME,    // a frame with a good checksum
    DAMAGED,  // seven bytes from a sync byte whose checksum is wrong
    CUT,      // a sync byte and fewer than seven bytes: the next sync byte or
              // the end of the stream came first
    NOISE,    // a run of bytes outside any frame (no sync byte among them)
  };
  Kind kind = FRAME;
  bool cut_by_end = false;  // CUT: the stream ended (rather than a new sync byte)
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // The bytes: all of them for a frame or a cut frame, the first
  // NOISE_SHOWN of a run of noise.
  std::array<std::uint8_t, NOISE_SHOWN> shown{};
  std::uint8_t shown_count = 0;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {shown.data(), shown_count}; }
  // The first seven bytes (zeros past the end of a cut frame), where they
  // lie: what reads a frame takes this, copying nothing.
  [[nodiscard]] FrameView frame_view() const { return FrameView(shown.data(), FRAME_SIZE); }
  // The same copied out, to keep.
  [[nodiscard]] FrameBytes frame() const {
    FrameBytes frame{};
    std::memcpy(frame.data(), shown.data(), FRAME_SIZE);
    return frame;
  }
};

class Framer {
 public:
  using Sink = std::function<void(const FramerEvent&)>;

  explicit Framer(Sink sink) : sink_(std::move(sink)) {}

  // Takes the next bytes of the stream and reports every complete result. A
  // run of noise is reported when the sync byte that ends it arrives.
  void feed(std::span<const std::uint8_t> bytes);
  // The line has gone quiet: a run of noise in progress is reported now (a
  // partial frame is kept: its bytes may still come).
  void end_noise();
  // The stream has ended: a partial frame is reported cut, a run of noise
  // reported.
  void finish();

  [[nodiscard]] std::uint64_t bytes_seen() const { return base_ + pending_.size(); }

 private:
  // Frames the `size` bytes at `data`, which start at stream position
  // base_, and returns how many it has done with; the rest wait for more.
  std::size_t drain(const std::uint8_t* data, std::size_t size, bool at_end);
  void add_noise(const std::uint8_t* bytes, std::size_t count, std::uint64_t offset);
  void report(FramerEvent::Kind kind, const std::uint8_t* bytes, std::size_t count,
              std::uint64_t offset, bool by_end = false);
  // A good frame with at least one more byte readable after it.
  void report_frame(const std::uint8_t* bytes, std::size_t readable, std::uint64_t offset);

  Sink sink_;
  std::vector<std::uint8_t> pending_;  // the start of a frame still to complete
  std::uint64_t base_ = 0;             // stream position of pending_[0]
  FramerEvent frame_event_;            // reused for every good frame
  bool in_noise_ = false;
  FramerEvent noise_;
};

}  // namespace pelco
