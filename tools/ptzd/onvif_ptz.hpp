// What the PTZ service's files share: the fault a refused outcome answers
// with, and the operations on nodes and configurations.
#pragma once

#include <optional>

#include "onvif.hpp"

namespace ptzd {

// The fault for an outcome the service refused.
SoapFault ptz_fault(const Outcome& outcome);

// GetNodes, GetNode, the configurations, their options and
// SetConfiguration (onvif_ptz_configuration.cpp); nothing for any other.
std::optional<OnvifAnswer> ptz_configuration_operation(const OnvifRequest& request);

}  // namespace ptzd
