/*
 * Builds ordered JSON trees from the monitor's decoded frames, camera states, events and totals.
 * An event's tree nests the trees of its decoded command and its camera when it has them, and the
 * summary nests one camera tree per address on the bus. Members keep the order of the assignments,
 * so moving a line changes the printed text. Positions and times are rounded to three decimals on
 * the way in.
 */
#include "tests/json_tree.hpp"

#include <cmath>
#include <string>

#include "pelco/event_json.hpp"
#include "pelco/format.hpp"

namespace pelco {
namespace {

// Positions are shown to a thousandth: enough to see a slow movement, few
// enough digits to read.
double rounded(double value) { return std::round(value * 1000.0) / 1000.0; }

// Returns an object that camera_json goes on to extend, so these five come first there; a pan of
// 12.3456 is stored as 12.346.
Json position_json(const Position& p) {
  return Json{{"pan", rounded(p.pan)},
              {"tilt", rounded(p.tilt)},
              {"zoom", rounded(p.zoom)},
              {"focus", rounded(p.focus)},
              {"iris", rounded(p.iris)}};
}

// An empty optional becomes null, so the member is present either way.
Json optional_json(const std::optional<int>& number) {
  return number ? Json(*number) : Json(nullptr);
}

}  // namespace

Json decoded_json(const Decoded& d) {
  Json value;
  value["kind"] = d.extended ? "extended" : "standard";
  value["text"] = description(d);
  // An extended command carries no motion, so it returns early with its own set of members.
  if (d.extended) {
    value["command"] = d.ext_command;
    value["name"] = extended_name(d.ext_command);
    value["data1"] = d.ext_data1;
    value["data2"] = d.ext_data2;
    return value;
  }
  const Motion& m = d.motion;
  value["pan"] = pan_name(m.pan);
  value["pan_speed"] = m.pan_speed;
  // The pan speed counts as turbo only while the camera is told to pan; with pan 0 this is false
  // whatever the speed.
  value["turbo"] = m.pan != 0 && is_turbo(m.pan_speed);
  value["tilt"] = tilt_name(m.tilt);
  value["tilt_speed"] = m.tilt_speed;
  value["zoom"] = zoom_name(m.zoom);
  value["focus"] = focus_name(m.focus);
  value["iris"] = iris_name(m.iris);
  value["sense"] = d.sense;
  value["camera"] = switch_name(d.camera);
  value["auto_scan"] = switch_name(d.auto_scan);
  return value;
}

Json camera_json(const CameraState& camera) {
  Json value = position_json(camera.position);
  const Motion& m = camera.motion;
  value["moving"] = Json{{"pan", pan_name(m.pan)},    {"pan_speed", m.pan_speed},
                         {"tilt", tilt_name(m.tilt)}, {"tilt_speed", m.tilt_speed},
                         {"zoom", zoom_name(m.zoom)}, {"focus", focus_name(m.focus)},
                         {"iris", iris_name(m.iris)}};
  value["zoom_speed"] = camera.zoom_speed;
  value["focus_speed"] = camera.focus_speed;
  value["power"] = camera.power;
  value["auto_scan"] = camera.auto_scan;
  value["pattern"] = optional_json(camera.pattern);
  value["recording"] = optional_json(camera.recording);
  // Made an object explicitly: a default Json is null, and a camera without presets would print
  // null instead of {}.
  Json presets = Json::object();
  for (const auto& [number, preset] : camera.presets) {
    presets[std::to_string(number)] = position_json(preset);
  }
  value["presets"] = std::move(presets);
  // Likewise an explicit array, so that no aux gives [] and not null.
  Json aux = Json::array();
  for (const int number : camera.aux) {
    aux.push_back(number);
  }
  value["aux"] = std::move(aux);
  value["frames"] = camera.frames;
  value["time"] = rounded(camera.time);
  value["note"] = camera.note;
  return value;
}

Json event_json(const MonitorEvent& event) {
  const FramerEvent& raw = event.raw;
  Json value;
  value["event"] = event_name(raw.kind);
  value["t"] = rounded(event.time);
  value["offset"] = raw.offset;
  value["length"] = raw.length;
  value["bytes"] = hex_bytes(raw.shown.data(), raw.shown_count);
  if (raw.kind == FramerEvent::DAMAGED) {
    // Computed from the bytes received, for comparison with the checksum the damaged frame
    // carried.
    value["expected_checksum"] = checksum(raw.frame());
  }
  if (raw.kind == FramerEvent::CUT) {
    value["cut_by"] = raw.cut_by_end ? "end" : "sync";
  }
  // Either pointer may be null; its members are then left out, not set to null.
  if (event.decoded != nullptr) {
    value["address"] = event.decoded->address;
    value["command"] = decoded_json(*event.decoded);
  }
  if (event.camera != nullptr) {
    value["camera"] = camera_json(*event.camera);
  }
  return value;
}

Json summary_json(const Monitor& monitor) {
  const LineCounts& counts = monitor.counts();
  Json value;
  value["event"] = "summary";
  Json frames = Json::object();
  for (const auto& [address, count] : monitor.frames()) {
    frames[std::to_string(address)] = count;
  }
  value["frames"] = std::move(frames);
  value["damaged_frames"] = counts.damaged_frames;
  value["cut_frames"] = counts.cut_frames;
  value["noise_bytes"] = counts.noise_bytes;
  value["noise_runs"] = counts.noise_runs;
  value["interleaved_frames"] = counts.interleaved_frames;
  Json cameras = Json::object();
  for (const auto& [address, camera] : monitor.bus().cameras()) {
    cameras[std::to_string(address)] = camera_json(camera.state());
  }
  value["cameras"] = std::move(cameras);
  return value;
}
}  // namespace pelco
