/*
 * Sorts what arrives on a line into the one reply a caller waits for and counts of the rest.
 * read_once polls, reads and feeds the framer, whose events come back through classify; that sets
 * found_, which ends the loop in await. Frames passed to sending are kept so that classify can
 * tell their echoes from other traffic, so sending belongs before the write.
 */
#include "host/replies.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace vazedada::host {
namespace {

// Frames remembered for their echo: more than a query and the module's
// frames between two reads.
constexpr std::size_t SENT_KEPT = 16;
constexpr std::size_t READ_SIZE = 256;

}  // namespace

ReplyReader::ReplyReader(int fd)
    : fd_(fd), framer_([this](const pelco::FramerEvent& event) { classify(event); }) {}

void ReplyReader::sending(pelco::FrameView frame) {
  if (sent_.size() == SENT_KEPT) {
    sent_.pop_front();
  }
  pelco::FrameBytes copy{};
  std::copy(frame.begin(), frame.end(), copy.begin());
  sent_.push_back(copy);
}

void ReplyReader::classify(const pelco::FramerEvent& event) {
  switch (event.kind) {
    case pelco::FramerEvent::NOISE:
      counters_.noise_bytes += event.length;
      return;
    case pelco::FramerEvent::CUT:
      ++counters_.cut;
      return;
    case pelco::FramerEvent::DAMAGED:
      ++counters_.damaged;
      return;
    case pelco::FramerEvent::FRAME:
      break;
  }
  const pelco::FrameBytes frame = event.frame();
  // An echo comes back in the order we wrote: whatever was written before
  // it and not heard is not coming.
  const auto echoed = std::find(sent_.begin(), sent_.end(), frame);
  if (echoed != sent_.end()) {
    // With A, B and C remembered, hearing B drops A and B and leaves C as the oldest.
    sent_.erase(sent_.begin(), echoed + 1);
    ++counters_.echoes;
    return;
  }
  if (!pelco::is_reply(frame)) {
    ++counters_.commands;
    return;
  }
  if (!waiting_ || found_ || frame[1] != wanted_address_) {
    // The address is checked ahead of found_, so during a wait another dome's reply counts as
    // other_address even after the wanted one has come.
    if (waiting_ && frame[1] != wanted_address_) {
      ++counters_.other_address;
    } else {
      ++counters_.unexpected;
    }
    return;
  }
  if (frame[3] != wanted_code_) {
    ++counters_.unexpected;
    return;
  }
  ++counters_.replies;
  found_ = pelco::data_word(frame);
}

int ReplyReader::read_once(int wait_ms) {
  pollfd ready{fd_, POLLIN, 0};
  const int polled = ::poll(&ready, 1, std::max(wait_ms, 0));
  if (polled < 0) {
    // An interrupted wait counts as progress, so callers simply go round again; EAGAIN is kept for
    // a line that stayed quiet.
    return errno == EINTR ? 0 : errno;
  }
  if (polled == 0) {
    framer_.end_noise();
    return EAGAIN;
  }
  std::array<std::uint8_t, READ_SIZE> bytes{};
  const ssize_t got = ::read(fd_, bytes.data(), bytes.size());
  if (got < 0) {
    return errno == EINTR || errno == EAGAIN ? 0 : errno;
  }
  if (got == 0) {
    return EPIPE;
  }
  framer_.feed(std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(got)));
  return 0;
}

int ReplyReader::discard_waiting() {
  // Without a waiting query, a late reply is counted as unexpected and cannot answer the next one.
  waiting_ = false;
  for (;;) {
    const int error = read_once(0);
    if (error == EAGAIN) {
      return 0;
    }
    if (error != 0) {
      return error;
    }
  }
}

std::optional<std::uint16_t> ReplyReader::await(std::uint8_t address, std::uint8_t reply_code,
                                                std::chrono::steady_clock::time_point deadline,
                                                int& error) {
  using std::chrono::milliseconds;
  wanted_address_ = address;
  wanted_code_ = reply_code;
  waiting_ = true;
  found_.reset();
  error = 0;
  // One read may bring several frames; the first match stays in found_, and a further reply from
  // that address counts as unexpected.
  while (!found_) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= milliseconds(0)) {
      break;
    }
    // Rounded up: a wait of 0 ms would spin.
    const auto wait = std::chrono::ceil<milliseconds>(left).count();
    const int failed = read_once(static_cast<int>(wait));
    if (failed != 0 && failed != EAGAIN) {
      error = failed;
      break;
    }
  }
  waiting_ = false;
  framer_.end_noise();
  return found_;
}

}  // namespace vazedada::host
