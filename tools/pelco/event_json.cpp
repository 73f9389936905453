/*
 * Turns monitor events and the closing totals into JSON text. Each text is made in the same way: a
 * string is sized for the worst case, raw pointers write into it unchecked, and it is cut to the
 * end they return. With full detail a line carries the whole camera; otherwise it carries what
 * changed since the last line for that address, which shown_ remembers, so events must be given in
 * order. The text of the presets is cached by address and shared by the sizing and the writing.
 */
#include "pelco/event_json.hpp"

#include "pelco/format.hpp"
#include "pelco/json_fields.hpp"

namespace pelco {
namespace {

// Room for a line's own members: the kind, the times, offsets and bytes.
constexpr std::size_t EVENT_ROOM = 256;

// Positions are compared as these integers, the same ones that are written, so a movement too
// small to alter the output does not count as a change. put_changes relies on the order: pan,
// tilt, zoom, focus, iris.
std::array<std::int64_t, 5> position_as_written(const Position& p) {
  return {thousandths(p.pan), thousandths(p.tilt), thousandths(p.zoom), thousandths(p.focus),
          thousandths(p.iris)};
}

}  // namespace

const char* event_name(FramerEvent::Kind kind) {
  switch (kind) {
    case FramerEvent::FRAME:
      return "frame";
    case FramerEvent::DAMAGED:
      return "damaged_frame";
    case FramerEvent::CUT:
      return "cut_frame";
    case FramerEvent::NOISE:
      return "noise";
  }
  return "";
}

// The text is rebuilt only when the revision differs, so one writer must be given the same camera
// for an address throughout. The view points into the cache and holds until that address is
// rebuilt. An address without a slot makes at() throw.
std::string_view EventJsonWriter::presets_of(int address, const CameraState& camera) {
  Presets& cached = presets_.at(static_cast<std::size_t>(address));
  // A new camera's revision is 0, which an unfilled slot could match by chance, hence the separate
  // `valid`.
  if (!cached.valid || cached.revision != camera.presets_revision) {
    // Written in the string's own storage, which only ever grows.
    cached.text.resize(json_presets_room(camera));
    char* const end = put_json_presets(cached.text.data(), camera);
    cached.text.resize(static_cast<std::size_t>(end - cached.text.data()));
    cached.revision = camera.presets_revision;
    cached.valid = true;
  }
  return cached.text;
}

// An upper bound for put_line, which checks nothing as it writes: a member added there must fit in
// EVENT_ROOM or be counted here. The same bound serves both levels of detail.
std::size_t EventJsonWriter::line_room(const MonitorEvent& event) {
  std::size_t room = EVENT_ROOM;
  if (event.decoded == nullptr) {
    return room;
  }
  room += JSON_COMMAND_ROOM;
  // A camera comes only with a decoded frame: its address says whose.
  if (event.camera != nullptr) {
    const CameraState& camera = *event.camera;
    room += json_camera_room(camera, presets_of(event.decoded->address, camera).size());
  }
  return room;
}

// The first line for an address shows the whole camera, later ones the differences. If pan stays
// at 12000 thousandths while tilt goes from 5000 to 5250, only the tilt member is written, with no
// comma before it.
char* EventJsonWriter::put_changes(char* at, const Decoded& decoded, const CameraState& camera) {
  Shown& shown = shown_.at(decoded.address);
  const std::array<std::int64_t, 5> position = position_as_written(camera.position);
  if (!shown.valid) {
    at = put(at, ",\"camera\":");
    at = put_json_camera(at, camera, presets_of(decoded.address, camera));
  } else {
    // Each member that changed, in the order of the whole camera; none at
    // all leaves the camera out.
    char* const start = at;
    // Written before it is known whether anything changed. If nothing did, `at` goes back to
    // `start` and whatever is written next covers these characters.
    at = put(at, ",\"camera\":{");
    char* const members = at;
    // The key of the next member, with the comma before it but the first.
    const auto key = [&at, members]<std::size_t N>(const char(&name)[N]) {
      if (at != members) {
        *at++ = ',';
      }
      at = put(at, name);
    };
    if (position[0] != shown.position[0]) {
      key("\"pan\":");
      at = put_short_thousandths(at, position[0]);
    }
    if (position[1] != shown.position[1]) {
      key("\"tilt\":");
      at = put_short_thousandths(at, position[1]);
    }
    if (position[2] != shown.position[2]) {
      key("\"zoom\":");
      at = put_short_thousandths(at, position[2]);
    }
    if (position[3] != shown.position[3]) {
      key("\"focus\":");
      at = put_short_thousandths(at, position[3]);
    }
    if (position[4] != shown.position[4]) {
      key("\"iris\":");
      at = put_short_thousandths(at, position[4]);
    }
    // A standard command sets the motion it carries, so the camera's is
    // the command's; an extended one that stops the camera says so here.
    if (decoded.extended && camera.motion != shown.moving) {
      key("\"moving\":");
      *at++ = '{';
      at = put_json_moving(at, camera.motion);
      *at++ = '}';
    }
    if (camera.zoom_speed != shown.zoom_speed) {
      key("\"zoom_speed\":");
      at = put_decimal(at, camera.zoom_speed);
    }
    if (camera.focus_speed != shown.focus_speed) {
      key("\"focus_speed\":");
      at = put_decimal(at, camera.focus_speed);
    }
    if (camera.power != shown.power) {
      key("\"power\":");
      at = put_json_bool(at, camera.power);
    }
    if (camera.auto_scan != shown.auto_scan) {
      key("\"auto_scan\":");
      at = put_json_bool(at, camera.auto_scan);
    }
    if (camera.pattern != shown.pattern) {
      key("\"pattern\":");
      at = put_json_optional(at, camera.pattern);
    }
    if (camera.recording != shown.recording) {
      key("\"recording\":");
      at = put_json_optional(at, camera.recording);
    }
    // Comparing counters avoids comparing the maps. A preset set and then cleared still counts as
    // a change, so the list is written again even if it ends up the same.
    if (camera.presets_revision != shown.presets_revision) {
      key("\"presets\":");
      at = put(at, presets_of(decoded.address, camera));
    }
    if (camera.aux_revision != shown.aux_revision) {
      key("\"aux\":");
      at = put_json_aux(at, camera);
    }
    // What this frame did beyond moving, when it did something.
    if (!camera.note.empty()) {
      key("\"note\":");
      at = put_json_text(at, camera.note);
    }
    if (at == members) {
      at = start;
    } else {
      *at++ = '}';
    }
  }
  // Stored after all the comparisons, and also when nothing was written. A member compared above
  // but not stored here would be measured against an old value on each later line.
  shown.valid = true;
  shown.position = position;
  // Stored for standard commands too, although their lines leave it out: a later extended command
  // that stops the camera is then compared with the motion the reader last saw in a command.
  shown.moving = camera.motion;
  shown.zoom_speed = camera.zoom_speed;
  shown.focus_speed = camera.focus_speed;
  shown.power = camera.power;
  shown.auto_scan = camera.auto_scan;
  shown.pattern = camera.pattern;
  shown.recording = camera.recording;
  shown.presets_revision = camera.presets_revision;
  shown.aux_revision = camera.aux_revision;
  return at;
}

// Needs the room line_room gives for the same event. Without full detail it also updates shown_,
// so writing an event twice gives a shorter second line.
char* EventJsonWriter::put_line(char* at, const MonitorEvent& event) {
  const FramerEvent& raw = event.raw;
  at = put(at, "{\"event\":");
  at = put_json_name(at, event_name(raw.kind));
  at = put(at, ",\"t\":");
  at = put_short_milli(at, event.time);
  at = put(at, ",\"offset\":");
  at = put_decimal(at, static_cast<std::int64_t>(raw.offset));
  at = put(at, ",\"length\":");
  at = put_decimal(at, static_cast<std::int64_t>(raw.length));
  at = put(at, ",\"bytes\":");
  at = put_json_hex(at, raw.bytes());
  if (raw.kind == FramerEvent::DAMAGED) {
    at = put(at, ",\"expected_checksum\":");
    at = put_decimal(at, checksum(raw.frame_view()));
  }
  if (raw.kind == FramerEvent::CUT) {
    at = raw.cut_by_end ? put(at, R"(,"cut_by":"end")") : put(at, R"(,"cut_by":"sync")");
  }
  if (event.decoded != nullptr) {
    const Decoded& decoded = *event.decoded;
    at = put(at, ",\"address\":");
    at = put_decimal(at, decoded.address);
    at = put(at, ",\"command\":");
    at = detail_ == JsonDetail::FULL ? put_json_command(at, decoded)
                                     : put_json_command_set(at, decoded);
    // Full lines neither read nor update shown_, so each can be understood without the ones before
    // it.
    if (event.camera != nullptr && detail_ == JsonDetail::FULL) {
      at = put(at, ",\"camera\":");
      at = put_json_camera(at, *event.camera, presets_of(decoded.address, *event.camera));
    } else if (event.camera != nullptr) {
      at = put_changes(at, decoded, *event.camera);
    }
  }
  *at++ = '}';
  return at;
}

// Adds to what `out` already holds and puts no line break after the object. The pointer is taken
// after the resize, which may move the string.
void EventJsonWriter::append(std::string& out, const MonitorEvent& event) {
  const std::size_t before = out.size();
  out.resize(before + line_room(event));
  char* const end = put_line(out.data() + before, event);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string EventJsonWriter::summary(const Monitor& monitor) {
  const LineCounts& counts = monitor.counts();
  const std::map<int, std::uint64_t> frames = monitor.frames();
  // Two numbers for each address, its key and its count. The loop below adds the cameras and fills
  // the presets cache, which the writing then reuses.
  std::size_t room = EVENT_ROOM + frames.size() * 2 * NUMBER_ROOM;
  for (const auto& [address, camera] : monitor.bus().cameras()) {
    room +=
        NUMBER_ROOM + json_camera_room(camera.state(), presets_of(address, camera.state()).size());
  }
  std::string text(room, '\0');
  char* at = text.data();
  at = put(at, R"({"event":"summary","frames":{)");
  // Carries the opening quote of the key, since JSON keys are strings, and gains a comma after the
  // first member: counts of 5 for address 1 and 2 for address 3 give "1":5,"3":2.
  const char* between = "\"";
  for (const auto& [address, count] : frames) {
    at = put(at, std::string_view(between));
    at = put_decimal(at, address);
    at = put(at, "\":");
    at = put_decimal(at, static_cast<std::int64_t>(count));
    between = ",\"";
  }
  const auto count = [&at](std::string_view key, std::uint64_t value) {
    at = put(at, key);
    at = put_decimal(at, static_cast<std::int64_t>(value));
  };
  // The brace at the start of this key closes the object of frames, also when that is empty.
  count("},\"damaged_frames\":", counts.damaged_frames);
  count(",\"cut_frames\":", counts.cut_frames);
  count(",\"noise_bytes\":", counts.noise_bytes);
  count(",\"noise_runs\":", counts.noise_runs);
  count(",\"interleaved_frames\":", counts.interleaved_frames);
  at = put(at, ",\"cameras\":{");
  between = "\"";
  for (const auto& [address, camera] : monitor.bus().cameras()) {
    at = put(at, std::string_view(between));
    at = put_decimal(at, address);
    at = put(at, "\":");
    at = put_json_camera(at, camera.state(), presets_of(address, camera.state()));
    between = ",\"";
  }
  at = put(at, "}}");
  text.resize(static_cast<std::size_t>(at - text.data()));
  return text;
}

std::string listening_json(std::string_view path, std::string_view link) {
  // The fixed text with null for the link takes 41 of the 64 characters; the path and link are
  // counted as if every byte needed the longest escape.
  std::string text(64 + JSON_ESCAPED_ROOM * (path.size() + link.size()), '\0');
  char* at = text.data();
  at = put(at, R"({"event":"listening","path":)");
  at = put_json_text(at, path);
  at = put(at, ",\"link\":");
  at = link.empty() ? put(at, "null") : put_json_text(at, link);
  *at++ = '}';
  text.resize(static_cast<std::size_t>(at - text.data()));
  return text;
}

}  // namespace pelco
