#include "pelco/interleave.hpp"

#include <algorithm>
#include <array>

#include "pelco/decoder.hpp"
#include "pelco/format.hpp"

namespace pelco {
namespace {

// Two frames side by side.
constexpr std::size_t WINDOW = 2 * FRAME_SIZE;
// The framer names a place at most two frames after its sync byte has
// arrived; this many bytes back covers that with room to spare.
constexpr std::size_t KEPT = 8 * WINDOW;

// A command a controller would send: a standard command with no reserved
// bit, no two opposite directions and speeds in range, or an extended
// command this decoder knows with command 1 clear.
bool well_formed(const FrameBytes& frame) {
  const Decoded decoded = decode(frame);
  if (decoded.extended) {
    return frame[2] == 0 && *extended_name(decoded.ext_command) != '\0';
  }
  const Motion& m = decoded.motion;
  return decoded.reserved_bits == 0 && !decoded.pan_conflict && !decoded.tilt_conflict &&
         !decoded.zoom_conflict && !decoded.focus_conflict && !decoded.iris_conflict &&
         (m.pan_speed <= SPEED_MAX || m.pan_speed == PAN_TURBO) && m.tilt_speed <= SPEED_MAX;
}

// Deals the bytes of a window, in order, to two frames: `first` already
// holds its start, `second` its sync byte.
class Dealer {
 public:
  Dealer(const std::uint8_t* window, std::size_t first_count) : window_(window) {
    for (std::size_t i = 0; i < first_count; ++i) {
      first_[i] = window[i];
    }
    first_count_ = first_count;
    second_[0] = window[first_count];
    second_count_ = 1;
  }

  // True when some way of dealing the bytes from `at` on gives two good
  // frames to two addresses; the frames are left in first() and second().
  // NOLINTNEXTLINE(misc-no-recursion): as deep as the window, no deeper
  bool deal(std::size_t at) {
    if (at == WINDOW) {
      return first_[1] != second_[1] && well_formed(first_) && well_formed(second_);
    }
    const std::uint8_t byte = window_[at];
    if (first_count_ < FRAME_SIZE) {
      first_[first_count_++] = byte;
      if ((first_count_ < FRAME_SIZE || checksum_ok(first_)) && deal(at + 1)) {
        return true;
      }
      --first_count_;
    }
    if (second_count_ < FRAME_SIZE) {
      second_[second_count_++] = byte;
      if ((second_count_ < FRAME_SIZE || checksum_ok(second_)) && deal(at + 1)) {
        return true;
      }
      --second_count_;
    }
    return false;
  }

  [[nodiscard]] const FrameBytes& first() const { return first_; }
  [[nodiscard]] const FrameBytes& second() const { return second_; }

 private:
  const std::uint8_t* window_;
  FrameBytes first_{};
  FrameBytes second_{};
  std::size_t first_count_ = 0;
  std::size_t second_count_ = 0;
};

}  // namespace

bool InterleaveFinder::split(std::uint64_t offset, Interleaving& found) const {
  const std::uint8_t* const window = kept_.data() + static_cast<std::size_t>(offset - kept_from_);
  if (window[0] != SYNC) {
    return false;
  }
  // The second frame starts at the first sync byte inside the first; no
  // other sync byte may follow in the window, since every byte of it
  // belongs to one of the two frames.
  std::size_t second_at = 1;
  while (second_at < FRAME_SIZE && window[second_at] != SYNC) {
    ++second_at;
  }
  if (second_at == FRAME_SIZE) {
    return false;
  }
  for (std::size_t at = second_at + 1; at < WINDOW; ++at) {
    if (window[at] == SYNC) {
      return false;
    }
  }
  Dealer dealer(window, second_at);
  if (!dealer.deal(second_at + 1)) {
    return false;
  }
  found.offset = offset;
  found.second_at = second_at;
  found.length = WINDOW;
  found.first = dealer.first();
  found.second = dealer.second();
  return true;
}

void InterleaveFinder::feed(std::span<const std::uint8_t> bytes) {
  if (places_.empty() && bytes.size() >= KEPT) {
    // Nothing to look at in this piece (a clean line, nearly always): only
    // its tail is kept, for a place the framer names later, rather than
    // every byte copied in and most of them dropped again.
    kept_from_ += kept_.size() + bytes.size() - KEPT;
    kept_.assign(bytes.end() - static_cast<std::ptrdiff_t>(KEPT), bytes.end());
    return;
  }
  kept_.insert(kept_.end(), bytes.begin(), bytes.end());
  look(false);
  if (kept_.size() > 2 * KEPT) {
    const std::size_t drop = kept_.size() - KEPT;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    kept_from_ += drop;
  }
}

void InterleaveFinder::look(bool quiet) {
  const std::uint64_t end = kept_from_ + kept_.size();
  // Both writers' frames are complete at the end of the window, so what
  // comes next is the sync byte of a new frame, or nothing yet.
  while (!places_.empty() && places_.front() + WINDOW + (quiet ? 0 : 1) <= end) {
    const std::uint64_t offset = places_.front();
    places_.pop_front();
    if (offset < kept_from_) {
      continue;
    }
    Interleaving found;
    const bool next_ok = offset + WINDOW == end ||
                         kept_[static_cast<std::size_t>(offset + WINDOW - kept_from_)] == SYNC;
    if (!next_ok || !split(offset, found)) {
      continue;
    }
    // One mixed pair may be chance; a second between the same two
    // addresses makes it two writers, and the first is reported then.
    const int first = found.first[1];
    const int second = found.second[1];
    Pair& pair = pairs_[{std::min(first, second), std::max(first, second)}];
    if (++pair.seen == 1) {
      pair.held = found;
      continue;
    }
    if (pair.seen == 2) {
      report(pair.held);
    }
    report(found);
  }
}

void InterleaveFinder::report(const Interleaving& found) {
  // The two frames' bytes fill the window, so no frame is in two pairs.
  frames_ += 2;
  const int first = found.first[1];
  const int second = found.second[1];
  addresses_.emplace(std::min(first, second), std::max(first, second));
  sink_(found);
}

void InterleaveFinder::quiet() {
  look(true);
  // A place whose bytes are not all here when the line goes quiet stays:
  // they may still come. At the end of the stream they never will.
}

void append_interleaving_text(std::string& out, const Interleaving& found) {
  out += "two writers on this line? frames to cam ";
  out += std::to_string(found.first[1]);
  out += " and cam ";
  out += std::to_string(found.second[1]);
  out += " interleave: ";
  append_hex_bytes(out, found.first.data(), found.first.size());
  out += " | ";
  append_hex_bytes(out, found.second.data(), found.second.size());
}

std::string interleaving_warning(const InterleaveFinder& finder) {
  if (finder.frames() == 0) {
    return "";
  }
  std::string text = "two writers on this line? " + std::to_string(finder.frames()) +
                     (finder.frames() == 1 ? " frame" : " frames") + " interleaved,";
  bool first = true;
  for (const auto& [low, high] : finder.addresses()) {
    text += first ? " cam " : ", cam ";
    text += std::to_string(low) + " with cam " + std::to_string(high);
    first = false;
  }
  return text;
}

}  // namespace pelco
