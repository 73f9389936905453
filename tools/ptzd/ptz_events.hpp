// What ptzd knows, as events: a preset invoked, reached and left, each
// camera's move status, and the line lost and back. "Reached" means the
// line took the goto (the dome travels on its own) and "left" means the
// camera was next told to move. The move status is the service's own, the
// one GetStatus gives: moving while driven or on its way to a position.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ptzd/camera_desk.hpp"
#include "ptzd/event_hub.hpp"

namespace ptzd {

// Topics: ONVIF's where it has one, ours (prefix ptzd) where it has none.
inline constexpr const char* TOPIC_PRESET_INVOKED = "tns1:PTZController/PTZPresets/Invoked";
inline constexpr const char* TOPIC_PRESET_REACHED = "tns1:PTZController/PTZPresets/Reached";
inline constexpr const char* TOPIC_PRESET_LEFT = "tns1:PTZController/PTZPresets/Left";
inline constexpr const char* TOPIC_MOVE_STATUS = "ptzd:PTZController/MoveStatus";
inline constexpr const char* TOPIC_LINE = "ptzd:Line/State";
inline constexpr const char* PTZD_TOPICS = "urn:vazedada:ptzd:events";

class PtzEvents : public DeskObserver {
 public:
  // Publishes the starting state of every camera and of the line.
  PtzEvents(EventHub& hub, std::string line, const std::vector<int>& cameras);
  void took(int address, const LineCommand& command) override;
  void line_changed(bool up, const std::string& why) override;
  void move_status(int address, MoveStatus pan_tilt, MoveStatus zoom) override;

 private:
  struct Camera {
    bool pan_tilt = false;
    bool zoom = false;
    int preset = 0;  // the preset it went to and has not left, or 0
  };
  void publish_moves(int address, const Camera& camera, const char* operation);
  void left(int address, Camera& camera);

  EventHub& hub_;
  std::string line_;
  bool line_told_ = false;
  std::map<int, Camera> cameras_;
};

}  // namespace ptzd
