// The monitor's events and summary as nlohmann trees, built member by
// member: what the fast writer's full lines must parse to.
#pragma once

#include <nlohmann/json.hpp>

#include "pelco/monitor.hpp"

namespace pelco {

// Members in the order they were added, as the lines are read by people.
using Json = nlohmann::ordered_json;

[[nodiscard]] Json decoded_json(const Decoded& decoded);
[[nodiscard]] Json camera_json(const CameraState& camera);
// The same object as EventJsonWriter writes.
[[nodiscard]] Json event_json(const MonitorEvent& event);
// {"event":"summary","frames":{"1":3},"damaged_frames":0,...,"cameras":{...}}
[[nodiscard]] Json summary_json(const Monitor& monitor);

}  // namespace pelco
