// Receiver-side framing of a Pelco D byte stream: sync on 0xFF, take seven
// bytes, check the sum of bytes 1 to 5. Bytes may arrive in any split.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pelco {

inline constexpr std::uint8_t SYNC = 0xFF;
inline constexpr std::size_t FRAME_SIZE = 7;

using FrameBytes = std::array<std::uint8_t, FRAME_SIZE>;

// The checksum a frame must carry in byte 6: bytes 1 to 5 summed modulo 256.
[[nodiscard]] std::uint8_t checksum(const FrameBytes& frame);
[[nodiscard]] bool checksum_ok(const FrameBytes& frame);
// Builds a frame with its checksum.
[[nodiscard]] FrameBytes make_frame(std::uint8_t address, std::uint8_t cmd1, std::uint8_t cmd2,
                                    std::uint8_t data1, std::uint8_t data2);

// What the framer found. `offset` is the stream position of the first byte.
struct FramerEvent {
  enum Kind : std::uint8_t {
    FRAME,         // a frame with a good checksum
    BAD_CHECKSUM,  // seven bytes from a sync byte whose checksum is wrong
    SKIPPED,       // bytes outside any frame (noise, a cut frame)
  };
  Kind kind = FRAME;
  std::uint64_t offset = 0;
  // FRAME and BAD_CHECKSUM: the seven bytes. SKIPPED: the bytes dropped.
  std::vector<std::uint8_t> bytes;

  [[nodiscard]] FrameBytes frame() const;
};

class Framer {
 public:
  using Sink = std::function<void(const FramerEvent&)>;

  explicit Framer(Sink sink) : sink_(std::move(sink)) {}

  // Takes the next bytes of the stream and reports every complete result.
  void feed(std::span<const std::uint8_t> bytes);
  // The stream has ended: what is left (a partial frame) is reported skipped.
  void finish();

  [[nodiscard]] std::uint64_t bytes_seen() const { return offset_ + pending_.size(); }

 private:
  void drain();
  void skip(std::size_t count);

  Sink sink_;
  std::vector<std::uint8_t> pending_;
  std::uint64_t offset_ = 0;  // stream position of pending_[0]
};

}  // namespace pelco
