#include "framer.hpp"

#include <algorithm>
#include <iterator>

namespace pelco {

std::uint8_t checksum(const FrameBytes& frame) {
  unsigned sum = 0;
  for (std::size_t i = 1; i <= 5; ++i) {
    sum += frame[i];
  }
  return static_cast<std::uint8_t>(sum & 0xFFU);
}

bool checksum_ok(const FrameBytes& frame) { return frame[6] == checksum(frame); }

FrameBytes make_frame(std::uint8_t address, std::uint8_t cmd1, std::uint8_t cmd2,
                      std::uint8_t data1, std::uint8_t data2) {
  FrameBytes frame{SYNC, address, cmd1, cmd2, data1, data2, 0};
  frame[6] = checksum(frame);
  return frame;
}

FrameBytes FramerEvent::frame() const {
  FrameBytes frame{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), FRAME_SIZE), frame.begin());
  return frame;
}

void Framer::feed(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  drain();
}

void Framer::finish() {
  if (!pending_.empty()) {
    skip(pending_.size());
  }
}

void Framer::skip(std::size_t count) {
  FramerEvent event{FramerEvent::SKIPPED, offset_, {}};
  const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(count);
  event.bytes.assign(pending_.begin(), end);
  pending_.erase(pending_.begin(), end);
  offset_ += count;
  sink_(event);
}

void Framer::drain() {
  for (;;) {
    // Everything before the first sync byte is noise.
    const auto sync = std::find(pending_.begin(), pending_.end(), SYNC);
    if (sync != pending_.begin()) {
      skip(static_cast<std::size_t>(std::distance(pending_.begin(), sync)));
    }
    if (pending_.size() < FRAME_SIZE) {
      return;
    }
    FramerEvent event{
        FramerEvent::FRAME, offset_, {pending_.begin(), pending_.begin() + FRAME_SIZE}};
    std::size_t consumed = FRAME_SIZE;
    if (!checksum_ok(event.frame())) {
      // The sync byte was not the start of a frame, or the frame was hit on
      // the line. A real frame may start inside these seven bytes, so only
      // the bytes before the next sync byte are given up.
      event.kind = FramerEvent::BAD_CHECKSUM;
      const auto next = std::find(pending_.begin() + 1, pending_.begin() + FRAME_SIZE, SYNC);
      consumed = static_cast<std::size_t>(std::distance(pending_.begin(), next));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
    offset_ += consumed;
    sink_(event);
  }
}

}  // namespace pelco
