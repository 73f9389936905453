// Receiver-side framing of a Pelco D byte stream: sync on 0xFF, take seven
// bytes, check the sum of bytes 1 to 5. Bytes may arrive in any split, and
// what the framer reports does not depend on the split.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <utility>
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

namespace framing {
// The same on a pointer, so the framer checks frames where they lie in its
// buffer, without copying them out.
[[nodiscard]] inline std::uint8_t sum_at(const std::uint8_t* frame) {
  const unsigned sum = 0U + frame[1] + frame[2] + frame[3] + frame[4] + frame[5];
  return static_cast<std::uint8_t>(sum & 0xFFU);
}
[[nodiscard]] inline bool sum_ok(const std::uint8_t* frame) { return frame[6] == sum_at(frame); }
// Bytes of a new piece joined to what waits from the last: more than the
// framer ever holds back, so the join always ends inside the new piece and
// the rest of it is framed where it lies.
inline constexpr std::size_t JOIN = 2 * FRAME_SIZE;
}  // namespace framing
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

// The framer for any sink that takes a `const FramerEvent&`. Its work is
// here in the header so that a sink the compiler can see (the monitor's)
// is called directly, frame by frame, rather than through a
// std::function; Framer below is the one most callers use.
template <class Sink>
class BasicFramer {
 public:
  explicit BasicFramer(Sink sink) : sink_(std::move(sink)) {
    // What every good frame's event says alike, said once.
    frame_event_.kind = FramerEvent::FRAME;
    frame_event_.length = FRAME_SIZE;
    frame_event_.shown_count = FRAME_SIZE;
  }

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
  FramerEvent frame_event_;            // reused for every good frame, seen only as const
  bool in_noise_ = false;
  FramerEvent noise_;
};

using Framer = BasicFramer<std::function<void(const FramerEvent&)>>;
// Made once, in framer.cpp.
extern template class BasicFramer<std::function<void(const FramerEvent&)>>;

template <class Sink>
void BasicFramer<Sink>::feed(std::span<const std::uint8_t> bytes) {
  if (!pending_.empty()) {
    const std::size_t waiting = pending_.size();
    const std::size_t joined = std::min(bytes.size(), framing::JOIN);
    pending_.insert(pending_.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(joined));
    const std::size_t used = drain(pending_.data(), pending_.size(), false);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    if (joined == bytes.size()) {
      return;
    }
    if (used < waiting) {
      // Held back more than a join's worth (never, with frames of seven):
      // the piece is framed from the buffer instead.
      pending_.insert(pending_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(joined),
                      bytes.end());
      const std::size_t more = drain(pending_.data(), pending_.size(), false);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(more));
      return;
    }
    pending_.clear();
    bytes = bytes.subspan(used - waiting);
  }
  const std::size_t used = drain(bytes.data(), bytes.size(), false);
  pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
}

template <class Sink>
void BasicFramer<Sink>::end_noise() {
  if (in_noise_) {
    in_noise_ = false;
    sink_(noise_);
  }
}

template <class Sink>
void BasicFramer<Sink>::finish() {
  const std::size_t used = drain(pending_.data(), pending_.size(), true);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  end_noise();
}

template <class Sink>
void BasicFramer<Sink>::add_noise(const std::uint8_t* bytes, std::size_t count,
                                  std::uint64_t offset) {
  if (!in_noise_) {
    in_noise_ = true;
    noise_ = FramerEvent{};
    noise_.kind = FramerEvent::NOISE;
    noise_.offset = offset;
  }
  const std::size_t room = NOISE_SHOWN - noise_.shown_count;
  const std::size_t keep = std::min(room, count);
  std::memcpy(noise_.shown.data() + noise_.shown_count, bytes, keep);
  noise_.shown_count = static_cast<std::uint8_t>(noise_.shown_count + keep);
  noise_.length += count;
}

template <class Sink>
void BasicFramer<Sink>::report(FramerEvent::Kind kind, const std::uint8_t* bytes, std::size_t count,
                               std::uint64_t offset, bool by_end) {
  FramerEvent event;
  event.kind = kind;
  event.cut_by_end = by_end;
  event.offset = offset;
  event.length = count;
  std::memcpy(event.shown.data(), bytes, count);
  event.shown_count = static_cast<std::uint8_t>(count);
  sink_(event);
}

// Always inlined: its one caller is the loop, and a call here is a call
// for every frame.
template <class Sink>
[[gnu::always_inline]] inline void BasicFramer<Sink>::report_frame(const std::uint8_t* bytes,
                                                                   std::size_t readable,
                                                                   std::uint64_t offset) {
  FramerEvent& event = frame_event_;
  event.offset = offset;
  // Eight bytes in one move and the eighth cleared: a reader of the frame
  // then finds every byte in one write. Seven bytes copied are two
  // overlapping moves, and a read across both waits for them to reach
  // memory.
  if (readable > FRAME_SIZE) {
    std::memcpy(event.shown.data(), bytes, FRAME_SIZE + 1);
    event.shown[FRAME_SIZE] = 0;
  } else {
    std::memcpy(event.shown.data(), bytes, FRAME_SIZE);
  }
  sink_(event);
}

template <class Sink>
std::size_t BasicFramer<Sink>::drain(const std::uint8_t* const data, const std::size_t size,
                                     bool at_end) {
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t* const here = data + at;
    const std::size_t left = size - at;
    if (*here != SYNC) {
      // Noise runs to the next sync byte.
      const void* const sync = std::memchr(here, SYNC, left);
      const std::size_t run =
          sync == nullptr ? left
                          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - here);
      add_noise(here, run, base_ + at);
      at += run;
      continue;
    }
    if (in_noise_) [[unlikely]] {
      end_noise();
    }
    if (left < FRAME_SIZE) {
      if (at_end) {
        report(FramerEvent::CUT, here, left, base_ + at, true);
        at = size;
      }
      break;
    }
    if (framing::sum_ok(here)) [[likely]] {
      report_frame(here, left, base_ + at);
      at += FRAME_SIZE;
      continue;
    }
    std::size_t inner = 1;
    while (inner < FRAME_SIZE && here[inner] != SYNC) {
      ++inner;
    }
    if (inner == FRAME_SIZE) {
      report(FramerEvent::DAMAGED, here, FRAME_SIZE, base_ + at);
      at += FRAME_SIZE;
      continue;
    }
    // A sync byte inside the seven: either a frame cut short by the next
    // one, or a damaged frame that carries 0xFF (a turbo speed, preset 255).
    // A good frame from the inner sync byte says cut; a sync byte right
    // after the seven (the next frame) says damaged.
    if (left < inner + FRAME_SIZE && !at_end) {
      break;
    }
    const bool frame_inside = left >= inner + FRAME_SIZE && framing::sum_ok(here + inner);
    const bool next_after = left == FRAME_SIZE || here[FRAME_SIZE] == SYNC;
    if (!frame_inside && next_after) {
      report(FramerEvent::DAMAGED, here, FRAME_SIZE, base_ + at);
      at += FRAME_SIZE;
    } else {
      report(FramerEvent::CUT, here, inner, base_ + at);
      at += inner;
    }
  }
  base_ += at;
  return at;
}

}  // namespace pelco
