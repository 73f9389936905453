// Zoom, focus and iris: up to three frames per call, in that order.
#include <cstdint>

#include "commands/directions.hpp"
#include "commands/stop_all.hpp"
#include "link/activity.hpp"
#include "link/frame.hpp"
#include "link/module_lock.hpp"
#include "link/module_state.hpp"
#include "link/sender.hpp"
#include "vazedada.h"

namespace vazedada::commands {
namespace {

using link::module_state;
using link::SEND_FAILED;
using link::SEND_OK;

// Collects the outcome of several frames: one failure fails the call, and a
// later success does not hide it.
class CallOutcome {
 public:
  void add(link::SendResult result) { failed_ = failed_ || result != SEND_OK; }
  [[nodiscard]] int result() const { return failed_ ? SEND_FAILED : SEND_OK; }

 private:
  bool failed_ = false;
};

// The zoom frame carries the recorded movement at the set speed, so the
// camera keeps panning while it zooms; with no movement it carries speed 0.
[[nodiscard]] link::Command zoom_command(std::uint8_t zoom_bits) {
  for (const Direction& direction : RECORDED_MOVEMENT_ORDER) {
    if (link::activity_has(module_state, direction.activity_bit)) {
      const std::uint8_t speed = module_state.speed_code;
      return link::Command{link::CMD1_NONE,
                           static_cast<std::uint8_t>(zoom_bits | direction.direction_bits), speed,
                           speed};
    }
  }
  return link::Command{link::CMD1_NONE, zoom_bits, 0x00, 0x00};
}

// A zoom frame that fails leaves the zoom as the camera was last told it:
// the camera drops a cut frame, and a recorded zoom would ride on the next
// movement frame, starting a zoom nobody sent it.
void send_zoom(std::uint32_t request, CallOutcome& outcome) {
  const std::uint32_t zoom_before = module_state.activity & link::ACT_ZOOM_MASK;
  std::uint8_t zoom_bits = link::CMD2_NONE;
  if ((request & PTZ_ZOOM_TELE) != 0) {
    link::replace_activity(module_state, link::ACT_ZOOM_MASK, link::ACT_ZOOM_TELE);
    zoom_bits = link::CMD2_ZOOM_TELE;
  } else if ((request & PTZ_ZOOM_WIDE) != 0) {
    link::replace_activity(module_state, link::ACT_ZOOM_MASK, link::ACT_ZOOM_WIDE);
    zoom_bits = link::CMD2_ZOOM_WIDE;
  } else {
    return;
  }
  const link::SendResult result = link::ptz_send_frame(zoom_command(zoom_bits));
  if (result != SEND_OK) {
    link::replace_activity(module_state, link::ACT_ZOOM_MASK, zoom_before);
  }
  outcome.add(result);
}

// Focus and iris records are only ever cleared by stop-all; setting one does
// not clear its partner.
void send_focus(std::uint32_t request, CallOutcome& outcome) {
  if ((request & PTZ_FOCUS_NEAR) != 0) {
    module_state.activity |= link::ACT_FOCUS_NEAR;
    outcome.add(link::ptz_send_frame(link::Command{link::CMD1_FOCUS_NEAR, link::CMD2_NONE, 0, 0}));
  } else if ((request & PTZ_FOCUS_FAR) != 0) {
    module_state.activity |= link::ACT_FOCUS_FAR;
    outcome.add(link::ptz_send_frame(link::Command{link::CMD1_NONE, link::CMD2_FOCUS_FAR, 0, 0}));
  }
}

void send_iris(std::uint32_t request, CallOutcome& outcome) {
  if ((request & PTZ_IRIS_CLOSE) != 0) {
    module_state.activity |= link::ACT_IRIS_CLOSE;
    outcome.add(link::ptz_send_frame(link::Command{link::CMD1_IRIS_CLOSE, link::CMD2_NONE, 0, 0}));
  } else if ((request & PTZ_IRIS_OPEN) != 0) {
    module_state.activity |= link::ACT_IRIS_OPEN;
    outcome.add(link::ptz_send_frame(link::Command{link::CMD1_IRIS_OPEN, link::CMD2_NONE, 0, 0}));
  }
}

}  // namespace

extern "C" VAZEDADA_EXPORT int ptz_set_control(int request) {
  const link::ModuleLock lock;
  if (!link::link_is_bound(module_state)) {
    return -1;
  }
  if (request == 0) {
    return ptz_stop_all();
  }
  const auto bits = static_cast<std::uint32_t>(request);
  CallOutcome outcome;
  send_zoom(bits, outcome);
  send_focus(bits, outcome);
  send_iris(bits, outcome);
  return outcome.result();
}

extern "C" VAZEDADA_EXPORT int ptz_set_control_stop(void) {
  return end_recorded(link::ACT_ZOOM_MASK);
}

}  // namespace vazedada::commands
