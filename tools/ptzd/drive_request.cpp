#include "ptzd/drive_request.hpp"

namespace ptzd {
namespace {

bool unit(const std::optional<int>& axis) { return !axis || (*axis >= -1 && *axis <= 1); }

}  // namespace

bool unit_directions(const DriveRequest& request) {
  return request.pan.has_value() == request.tilt.has_value() && unit(request.pan) &&
         unit(request.tilt) && unit(request.zoom) && unit(request.focus) && unit(request.iris);
}

Drive overlay(Drive current, const DriveRequest& request) {
  Drive next = current;
  if (request.pan) {
    next.pan = *request.pan;
    next.tilt = *request.tilt;
    next.speed = request.speed;
  }
  next.zoom = request.zoom.value_or(next.zoom);
  next.focus = request.focus.value_or(next.focus);
  next.iris = request.iris.value_or(next.iris);
  // A focus or iris frame carries nothing else, and a movement or zoom
  // frame no focus or iris: on the wire the camera does what the last frame
  // says, so what was asked last wins.
  if (request.focus.value_or(0) != 0 || request.iris.value_or(0) != 0) {
    next = Drive{
        .focus = request.focus.value_or(0), .iris = request.iris.value_or(0), .speed = next.speed};
  } else if (next.pan_tilt() || next.zoom != 0) {
    next.focus = next.iris = 0;
  }
  return next;
}

}  // namespace ptzd
