/*
 * Turns what the desk reports into event messages and publishes them on the hub. For each camera
 * it remembers the last move status and the preset it stands at, so a status goes out only when it
 * differs and a preset is reported left only once. The constructor publishes the idle starting
 * state first, and later calls are compared with it.
 */
#include "ptzd/ptz_events.hpp"

namespace ptzd {
namespace {

EventMessage message(const char* topic, int address, const char* property = "") {
  EventMessage made;
  made.topic = topic;
  made.time = std::chrono::system_clock::now();
  made.property = property;
  made.source = {{"PTZConfigurationToken", "ptz" + std::to_string(address)}};
  return made;
}

const char* moving(bool is) { return is ? "MOVING" : "IDLE"; }

}  // namespace

PtzEvents::PtzEvents(EventHub& hub, std::string line, const std::vector<int>& cameras)
    : hub_(hub), line_(std::move(line)) {
  for (const int address : cameras) {
    publish_moves(address, cameras_[address], "Initialized");
  }
  PtzEvents::line_changed(true, "");  // in a constructor: this class's own
}

void PtzEvents::publish_moves(int address, const Camera& camera, const char* operation) {
  auto status = message(TOPIC_MOVE_STATUS, address, operation);
  status.data = {{"PanTilt", moving(camera.pan_tilt)}, {"Zoom", moving(camera.zoom)}};
  hub_.publish(std::move(status));
}

void PtzEvents::move_status(int address, MoveStatus pan_tilt, MoveStatus zoom) {
  auto& camera = cameras_[address];
  const bool pan_tilt_moves = pan_tilt == MoveStatus::moving;
  const bool zoom_moves = zoom == MoveStatus::moving;
  // A status other than moving counts as idle; a repeat of the known pair publishes nothing.
  if (pan_tilt_moves == camera.pan_tilt && zoom_moves == camera.zoom) {
    return;
  }
  camera.pan_tilt = pan_tilt_moves;
  camera.zoom = zoom_moves;
  publish_moves(address, camera, "Changed");
}

void PtzEvents::left(int address, Camera& camera) {
  if (camera.preset == 0) {
    return;
  }
  auto gone = message(TOPIC_PRESET_LEFT, address);
  gone.data = {{"PresetToken", std::to_string(camera.preset)}};
  hub_.publish(std::move(gone));
  // Cleared after the event that needs the number, so further moves do not report the same preset
  // left again.
  camera.preset = 0;
}

void PtzEvents::took(int address, const LineCommand& command) {
  auto& camera = cameras_[address];
  switch (command.kind) {
    case LineCommand::Kind::drive:
    case LineCommand::Kind::stop: {
      const auto& drive = command.drive;
      // Focus or iris alone, or a stop that leaves nothing moving, keeps the camera at its preset.
      if (drive.pan_tilt() || drive.zoom != 0) {
        left(address, camera);
      }
      break;
    }
    case LineCommand::Kind::position:
      left(address, camera);
      break;
    case LineCommand::Kind::preset_go: {
      // From preset 3, a goto 5 publishes Left 3, Invoked 5 and Reached 5; a second goto 5
      // publishes just Invoked and Reached.
      if (camera.preset != command.number) {
        left(address, camera);
      }
      const std::string token = std::to_string(command.number);
      for (const char* topic : {TOPIC_PRESET_INVOKED, TOPIC_PRESET_REACHED}) {
        auto step = message(topic, address);
        step.data = {{"PresetToken", token}};
        hub_.publish(std::move(step));
      }
      camera.preset = command.number;
      break;
    }
    default:
      break;
  }
}

void PtzEvents::line_changed(bool up, const std::string& why) {
  EventMessage state;
  state.topic = TOPIC_LINE;
  state.time = std::chrono::system_clock::now();
  // The constructor's call finds line_told_ false and goes out as Initialized; later ones are
  // Changed.
  state.property = line_told_ ? "Changed" : "Initialized";
  line_told_ = true;
  state.source = {{"Port", line_}};
  state.data = {{"Up", up ? "true" : "false"}, {"Fault", why}};
  hub_.publish(std::move(state));
}

}  // namespace ptzd
