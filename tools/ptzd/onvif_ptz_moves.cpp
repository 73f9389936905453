// AbsoluteMove's and RelativeMove's requests: their vectors and speed read
// as the client wrote them, then put in the dome's terms by ptz_spaces.
#include <cmath>

#include "ptzd/onvif_ptz.hpp"

namespace ptzd {
namespace {

std::optional<double> component(pugi::xml_node vector, std::string_view axis) {
  const auto value = parse_xs_float(attribute(vector, axis).value());
  if (!value) {
    return std::nullopt;
  }
  return static_cast<double>(*value);
}

// A tt:PTZVector: PanTilt x and y and Zoom x, each with its space when
// named. A component that is not an xs:float is refused with `subcode`.
std::variant<MoveVector, SoapFault> read_vector(pugi::xml_node vector, const char* subcode) {
  MoveVector read;
  if (const auto pan_tilt = child(vector, "PanTilt")) {
    const auto x = component(pan_tilt, "x");
    const auto y = component(pan_tilt, "y");
    if (!x || !y) {
      return SoapFault::invalid_arg(subcode, "PanTilt has x and y, each a number");
    }
    read.pan_tilt = PanTiltVector{*x, *y, attribute(pan_tilt, "space").value()};
  }
  if (const auto zoom = child(vector, "Zoom")) {
    const auto x = component(zoom, "x");
    if (!x) {
      return SoapFault::invalid_arg(subcode, "Zoom has x, a number");
    }
    read.zoom = ZoomVector{*x, attribute(zoom, "space").value()};
  }
  return read;
}

// Speed in the generic speed spaces, 0 to 1. A dome goes to a position at
// its own speed (Pelco D's set-position frames carry none), so a valid
// speed is accepted and has no further effect.
std::optional<SoapFault> speed_fault(pugi::xml_node operation) {
  const auto speed = child(operation, "Speed");
  if (!speed) {
    return std::nullopt;
  }
  auto in_range = [](std::optional<double> value) {
    return value && std::isfinite(*value) && *value >= 0 && *value <= 1;
  };
  auto in_space = [](pugi::xml_node vector, const char* space) {
    const auto named = attribute(vector, "space");
    return !named || std::string_view(named.value()) == space;
  };
  if (const auto pan_tilt = child(speed, "PanTilt")) {
    if (!in_space(pan_tilt, PAN_TILT_SPEED)) {
      return SoapFault::invalid_arg("ter:SpaceNotSupported",
                                    std::string("a pan/tilt speed is in ") + PAN_TILT_SPEED);
    }
    if (!in_range(component(pan_tilt, "x")) || !in_range(component(pan_tilt, "y"))) {
      return SoapFault::invalid_arg("ter:InvalidSpeed", "a pan/tilt speed is 0 to 1");
    }
  }
  if (const auto zoom = child(speed, "Zoom")) {
    if (!in_space(zoom, ZOOM_SPEED)) {
      return SoapFault::invalid_arg("ter:SpaceNotSupported",
                                    std::string("a zoom speed is in ") + ZOOM_SPEED);
    }
    if (!in_range(component(zoom, "x"))) {
      return SoapFault::invalid_arg("ter:InvalidSpeed", "a zoom speed is 0 to 1");
    }
  }
  return std::nullopt;
}

ResolvedMove answer(const SpaceResult& result) {
  if (const auto* fault = std::get_if<SpaceFault>(&result)) {
    return SoapFault::invalid_arg(fault->subcode, fault->message);
  }
  return std::get<DomeTarget>(result);
}

template <typename Convert>
ResolvedMove resolve(pugi::xml_node operation, const char* element, const char* subcode,
                     Convert convert) {
  const auto vector = child(operation, element);
  if (!vector) {
    return SoapFault::invalid_arg(subcode, std::string("the move needs a ") + element);
  }
  auto read = read_vector(vector, subcode);
  if (auto* fault = std::get_if<SoapFault>(&read)) {
    return std::move(*fault);
  }
  if (auto fault = speed_fault(operation)) {
    return std::move(*fault);
  }
  return answer(convert(std::get<MoveVector>(read)));
}

}  // namespace

DomeGeometry dome_geometry(const CameraDesk& desk, int camera) {
  // The lens as --fov gives it; every dome tilts from level to straight down.
  return {desk.lens(camera), {}};
}

ResolvedMove resolve_absolute(pugi::xml_node operation, const DomeGeometry& dome) {
  return resolve(operation, "Position", "ter:InvalidPosition",
                 [&](const MoveVector& position) { return absolute_target(position, dome); });
}

ResolvedMove resolve_relative(pugi::xml_node operation, const DomePosition& current,
                              const DomeGeometry& dome) {
  return resolve(
      operation, "Translation", "ter:InvalidTranslation",
      [&](const MoveVector& translation) { return relative_target(translation, current, dome); });
}

}  // namespace ptzd
