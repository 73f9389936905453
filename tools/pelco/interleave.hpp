// Two masters on one line. A host that drives each camera through its own
// copy of the module, with no lock between the copies, has two writers
// putting bytes on the line one at a time: the bytes of one frame land in
// the middle of another. The framer sees only damaged and cut frames; this
// takes such a pair apart again.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pelco/framer.hpp"

namespace pelco {

// Two frames whose bytes are mixed: `first` starts at `offset`, `second`
// starts `second_at` bytes later, before `first` is complete, and the
// `length` bytes from `offset` are exactly the bytes of the two.
struct Interleaving {
  std::uint64_t offset = 0;
  std::uint64_t second_at = 0;
  std::uint64_t length = 0;
  FrameBytes first{};
  FrameBytes second{};
};

// Watches the raw bytes beside the framer. The framer names the places to
// look at (the sync byte of each damaged or cut frame); a place counts only
// when the 14 bytes from it split, in order, into two frames that each pass
// their checksum, carry commands that make sense, and go to two different
// addresses, with no other sync byte among them and a sync byte (or
// nothing) right after them. On a line with one writer a cut frame is
// followed by whole frames, whose sync bytes break the split, so noise and
// lost bytes alone almost never make one; two such pairs between the same
// two addresses are needed before any is reported.
class InterleaveFinder {
 public:
  using Sink = std::function<void(const Interleaving&)>;

  explicit InterleaveFinder(Sink sink) : sink_(std::move(sink)) {}

  // Takes the next bytes of the stream (after the framer has had them) and
  // looks at every place whose bytes are all here.
  void feed(std::span<const std::uint8_t> bytes);
  // The line is quiet (or the stream has ended): the places whose two
  // frames are complete are looked at now, with nothing after them.
  void quiet();
  // The framer's damaged or cut frame starting at stream position `offset`.
  void look_at(std::uint64_t offset) { places_.push_back(offset); }

  // Frames found mixed with another, between two addresses that were
  // found mixed at least twice.
  [[nodiscard]] std::uint64_t frames() const { return frames_; }
  // The pairs of addresses found, lower first.
  [[nodiscard]] const std::set<std::pair<int, int>>& addresses() const { return addresses_; }

 private:
  bool split(std::uint64_t offset, Interleaving& found) const;
  void look(bool quiet);
  void report(const Interleaving& found);

  struct Pair {
    std::uint64_t seen = 0;
    Interleaving held;  // the first, until a second confirms it
  };

  Sink sink_;
  std::vector<std::uint8_t> kept_;  // the last bytes of the stream
  std::uint64_t kept_from_ = 0;     // stream position of kept_[0]
  std::deque<std::uint64_t> places_;
  std::uint64_t frames_ = 0;
  std::map<std::pair<int, int>, Pair> pairs_;  // by addresses, lower first
  std::set<std::pair<int, int>> addresses_;    // the pairs reported
};

// "two writers on this line? frames to cam 1 and cam 2 interleave: FF 01 ... | FF 02 ..."
void append_interleaving_text(std::string& out, const Interleaving& found);
// "two writers on this line? 12 frames interleaved, cam 1 with cam 2"; ""
// when none were found.
[[nodiscard]] std::string interleaving_warning(const InterleaveFinder& finder);

}  // namespace pelco
