// What comes back on a line: the replies of domes that answer position
// queries, our own frames echoed by a two-wire adapter, other traffic and
// noise. The reader frames every byte with the same receiver rule as the
// monitor, hands the reply that was asked for to its caller and counts the
// rest, so a technician sees why a dome seems mute.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "pelco/framer.hpp"
#include "pelco/position.hpp"

namespace vazedada::host {

// One dome's ways, set per camera: how it counts, how long it may take to
// answer, and how often a dome that did not answer is asked again.
struct DomeSettings {
  pelco::DomeConventions conventions;
  // A reply frame takes 29 ms at 2400 baud; domes answer within a few
  // more.
  std::chrono::milliseconds reply_wait{100};
  // A mute dome is not asked again sooner than this: every query of a mute
  // dome holds the line for reply_wait.
  std::chrono::milliseconds mute_retry{10000};
};

struct ReplyCounters {
  std::uint64_t replies = 0;        // handed to the query that asked
  std::uint64_t echoes = 0;         // frames we wrote, heard back
  std::uint64_t commands = 0;       // other command frames (the module's, echoed)
  std::uint64_t other_address = 0;  // replies from a dome not asked
  std::uint64_t unexpected = 0;     // replies from the dome asked, of another kind or late
  std::uint64_t noise_bytes = 0;    // bytes outside any frame
  std::uint64_t cut = 0;            // frames cut short by the next sync byte
  std::uint64_t damaged = 0;        // seven bytes with a wrong checksum

  friend bool operator==(const ReplyCounters&, const ReplyCounters&) = default;
};

class ReplyReader {
 public:
  explicit ReplyReader(int fd);
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;
  ~ReplyReader() = default;

  // A frame we are about to write: heard back, it is an echo.
  void sending(pelco::FrameView frame);
  // Reads and counts what already waits on the line: late replies, echoes
  // of the module's frames. 0, or the errno of a failed read.
  int discard_waiting();
  // Waits until `deadline` for a reply from `address` with `reply_code`.
  // The reply's data word, or nothing at the deadline; `error` gets the
  // errno of a failed read (0 when none, EPIPE when the line ended).
  std::optional<std::uint16_t> await(std::uint8_t address, std::uint8_t reply_code,
                                     std::chrono::steady_clock::time_point deadline, int& error);

  [[nodiscard]] const ReplyCounters& counters() const { return counters_; }

 private:
  // Reads once, waiting at most `wait_ms`; 0, or an errno.
  int read_once(int wait_ms);
  void classify(const pelco::FramerEvent& event);

  int fd_;
  pelco::Framer framer_;
  ReplyCounters counters_;
  // What we wrote and have not yet heard back, oldest first; a line that
  // does not echo lets it fill to its bound.
  std::deque<pelco::FrameBytes> sent_;
  std::uint8_t wanted_address_ = 0;
  std::uint8_t wanted_code_ = 0;
  bool waiting_ = false;
  std::optional<std::uint16_t> found_;
};

}  // namespace vazedada::host
