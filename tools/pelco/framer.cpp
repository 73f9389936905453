/*
 * Builds and checks single frames through the header's pointer-based sums, and holds the one
 * instantiation of the std::function framer.
 */
#include "pelco/framer.hpp"

namespace pelco {

std::uint8_t checksum(FrameView frame) { return framing::sum_at(frame.data()); }

bool checksum_ok(FrameView frame) { return framing::sum_ok(frame.data()); }

FrameBytes make_frame(std::uint8_t address, std::uint8_t cmd1, std::uint8_t cmd2,
                      std::uint8_t data1, std::uint8_t data2) {
  FrameBytes frame{SYNC, address, cmd1, cmd2, data1, data2, 0};
  // The sum reads only bytes 1 to 5, so the 0 held in byte 6 cannot affect it: 01 00 24 24 24
  // gives 6D.
  frame[6] = checksum(frame);
  return frame;
}

template class BasicFramer<std::function<void(const FramerEvent&)>>;

}  // namespace pelco
