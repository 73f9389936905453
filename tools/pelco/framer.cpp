#include "pelco/framer.hpp"

#include <algorithm>
#include <cstring>

namespace pelco {
namespace {

// The checksum of the seven bytes at `frame`: bytes 1 to 5 summed modulo
// 256. On a pointer, so the framer checks frames where they lie in its
// buffer, without copying them out.
std::uint8_t sum_at(const std::uint8_t* frame) {
  const unsigned sum = 0U + frame[1] + frame[2] + frame[3] + frame[4] + frame[5];
  return static_cast<std::uint8_t>(sum & 0xFFU);
}

bool sum_ok(const std::uint8_t* frame) { return frame[6] == sum_at(frame); }

}  // namespace

std::uint8_t checksum(FrameView frame) { return sum_at(frame.data()); }

bool checksum_ok(FrameView frame) { return sum_ok(frame.data()); }

FrameBytes make_frame(std::uint8_t address, std::uint8_t cmd1, std::uint8_t cmd2,
                      std::uint8_t data1, std::uint8_t data2) {
  FrameBytes frame{SYNC, address, cmd1, cmd2, data1, data2, 0};
  frame[6] = checksum(frame);
  return frame;
}

// Bytes of a new piece joined to what waits from the last: more than the
// framer ever holds back, so the join always ends inside the new piece and
// the rest of it is framed where it lies.
constexpr std::size_t JOIN = 2 * FRAME_SIZE;

void Framer::feed(std::span<const std::uint8_t> bytes) {
  if (!pending_.empty()) {
    const std::size_t waiting = pending_.size();
    const std::size_t joined = std::min(bytes.size(), JOIN);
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

void Framer::end_noise() {
  if (in_noise_) {
    in_noise_ = false;
    sink_(noise_);
  }
}

void Framer::finish() {
  const std::size_t used = drain(pending_.data(), pending_.size(), true);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  end_noise();
}

void Framer::add_noise(const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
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

void Framer::report(FramerEvent::Kind kind, const std::uint8_t* bytes, std::size_t count,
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

void Framer::report_frame(const std::uint8_t* bytes, std::size_t readable, std::uint64_t offset) {
  FramerEvent& event = frame_event_;
  event.kind = FramerEvent::FRAME;
  event.offset = offset;
  event.length = FRAME_SIZE;
  event.shown_count = FRAME_SIZE;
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

std::size_t Framer::drain(const std::uint8_t* const data, const std::size_t size, bool at_end) {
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
    end_noise();
    if (left < FRAME_SIZE) {
      if (at_end) {
        report(FramerEvent::CUT, here, left, base_ + at, true);
        at = size;
      }
      break;
    }
    if (sum_ok(here)) {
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
    const bool frame_inside = left >= inner + FRAME_SIZE && sum_ok(here + inner);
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
