/*
 * Answers position queries on behalf of the simulated cameras. heard() turns a query into a reply
 * frame and queues it; send() later writes the whole queue in the order heard.
 */
#include "ptzcam/answer.hpp"

#include "line/descriptor.hpp"
#include "line/error.hpp"

namespace ptzcam {

void Answerer::heard(const pelco::MonitorEvent& event) {
  // Faults carry null pointers and are dropped here, along with ordinary commands.
  if (event.decoded == nullptr || event.camera == nullptr || !event.decoded->extended ||
      event.decoded->bytes[2] != 0) {
    return;
  }
  const auto axis = pelco::query_axis(event.decoded->ext_command);
  if (!axis || mute_.contains(event.decoded->address)) {
    return;
  }
  const pelco::Position& at = event.camera->position;
  std::uint16_t word = 0;
  switch (*axis) {
    case pelco::Axis::pan:
      word = pelco::pan_word(at.pan);
      break;
    case pelco::Axis::tilt:
      // Uses the default dome conventions, so whoever reads the reply must decode with the same
      // ones.
      word = pelco::tilt_word(at.tilt);
      break;
    case pelco::Axis::zoom:
      word = pelco::zoom_word(at.zoom / pelco::LENS_MAX);
      break;
  }
  const auto reply =
      pelco::position_frame(event.decoded->address, pelco::reply_command(*axis), word);
  waiting_.insert(waiting_.end(), reply.begin(), reply.end());
}

void Answerer::send(int fd) {
  if (waiting_.empty()) {
    return;
  }
  const int error = line::write_all(fd, waiting_);
  // Cleared even when the write failed, so old replies are not sent again after the error.
  waiting_.clear();
  if (error != 0) {
    throw line::LineError("answering on the line: " + line::errno_text(error), error);
  }
}

}  // namespace ptzcam
