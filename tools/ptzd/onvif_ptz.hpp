// What the PTZ service's files share: the fault a refused outcome answers
// with, the operations on nodes and configurations, and moves to a
// position or by a translation read from their requests.
#pragma once

#include <optional>
#include <variant>

#include "ptzd/onvif.hpp"
#include "ptzd/ptz_spaces.hpp"

namespace ptzd {

// The fault for an outcome the service refused.
SoapFault ptz_fault(const Outcome& outcome);

// GetNodes, GetNode, the configurations, their options and
// SetConfiguration (onvif_ptz_configuration.cpp); nothing for any other.
std::optional<OnvifAnswer> ptz_configuration_operation(const OnvifRequest& request);

// The camera's lens and tilt range, for its listings and its moves.
DomeGeometry dome_geometry(const CameraDesk& desk, int camera);

// AbsoluteMove's Position and RelativeMove's Translation (with their Speed)
// read from the operation and converted for the dome (onvif_ptz_moves.cpp):
// where it goes, or the fault that answers the request. A relative move
// starts from `current`, the dome's position as last known.
using ResolvedMove = std::variant<DomeTarget, SoapFault>;
ResolvedMove resolve_absolute(pugi::xml_node operation, const DomeGeometry& dome);
ResolvedMove resolve_relative(pugi::xml_node operation, const DomePosition& current,
                              const DomeGeometry& dome);

}  // namespace ptzd
