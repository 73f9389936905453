#include "event_json.hpp"

#include <cstring>
#include <string_view>

#include "format.hpp"

namespace pelco {
namespace {

// The JSON lines are written straight into reserved room in the output:
// keys with their punctuation are literals copied whole, numbers are
// formatted in place. `room` bounds what a line can need.
template <std::size_t N>
char* put(char* at, const char (&literal)[N]) {
  std::memcpy(at, literal, N - 1);
  return at + N - 1;
}

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A string value with its quotes; needs 6 bytes a character at most.
char* put_text(char* at, std::string_view text) {
  *at++ = '"';
  bool plain = true;
  for (const char c : text) {
    plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
  }
  if (plain) {
    at = put(at, text);
    *at++ = '"';
    return at;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *at++ = '\\';
      *at++ = c;
    } else if (byte >= 0x20) {
      *at++ = c;
    } else if (c == '\n') {
      at = put(at, "\\n");
    } else if (c == '\t') {
      at = put(at, "\\t");
    } else if (c == '\r') {
      at = put(at, "\\r");
    } else if (c == '\b') {
      at = put(at, "\\b");
    } else if (c == '\f') {
      at = put(at, "\\f");
    } else {
      at = put(at, "\\u");
      at = put_hex(at, byte, 4, HexCase::LOWER);
    }
  }
  *at++ = '"';
  return at;
}

// One of this file's own names: nothing in it to escape.
char* put_name(char* at, const char* name) {
  *at++ = '"';
  while (*name != '\0') {
    *at++ = *name++;
  }
  *at++ = '"';
  return at;
}

char* put_bool(char* at, bool value) { return value ? put(at, "true") : put(at, "false"); }

char* put_optional(char* at, const std::optional<int>& value) {
  return value ? put_decimal(at, *value) : put(at, "null");
}

char* put_hex_text(char* at, std::span<const std::uint8_t> bytes) {
  *at++ = '"';
  at = put_hex_bytes(at, bytes);
  *at++ = '"';
  return at;
}

// A position's members, without the braces around them.
char* put_position_members(char* at, const Position& p) {
  at = put(at, "\"pan\":");
  at = put_short_milli(at, p.pan);
  at = put(at, ",\"tilt\":");
  at = put_short_milli(at, p.tilt);
  at = put(at, ",\"zoom\":");
  at = put_short_milli(at, p.zoom);
  at = put(at, ",\"focus\":");
  at = put_short_milli(at, p.focus);
  at = put(at, ",\"iris\":");
  return put_short_milli(at, p.iris);
}

char* put_position(char* at, const Position& p) {
  *at++ = '{';
  at = put_position_members(at, p);
  *at++ = '}';
  return at;
}

// The motion members of a command or of a camera's state, without the
// braces around them; a command also says whether its pan speed is turbo.
enum TurboField : bool { WITHOUT_TURBO = false, WITH_TURBO = true };

char* put_motion(char* at, const Motion& m, TurboField turbo) {
  at = put(at, "\"pan\":");
  at = put_name(at, pan_name(m.pan));
  at = put(at, ",\"pan_speed\":");
  at = put_decimal(at, m.pan_speed);
  if (turbo == WITH_TURBO) {
    at = put(at, ",\"turbo\":");
    at = put_bool(at, m.pan != 0 && is_turbo(m.pan_speed));
  }
  at = put(at, ",\"tilt\":");
  at = put_name(at, tilt_name(m.tilt));
  at = put(at, ",\"tilt_speed\":");
  at = put_decimal(at, m.tilt_speed);
  at = put(at, ",\"zoom\":");
  at = put_name(at, zoom_name(m.zoom));
  at = put(at, ",\"focus\":");
  at = put_name(at, focus_name(m.focus));
  at = put(at, ",\"iris\":");
  return put_name(at, iris_name(m.iris));
}

char* put_decoded(char* at, const Decoded& d) {
  at =
      put(at, d.extended ? "{\"kind\":\"extended\",\"text\":" : "{\"kind\":\"standard\",\"text\":");
  at = put_text(at, d.text);
  if (d.extended) {
    at = put(at, ",\"command\":");
    at = put_decimal(at, d.ext_command);
    at = put(at, ",\"name\":");
    at = put_name(at, extended_name(d.ext_command));
    at = put(at, ",\"data1\":");
    at = put_decimal(at, d.ext_data1);
    at = put(at, ",\"data2\":");
    at = put_decimal(at, d.ext_data2);
    *at++ = '}';
    return at;
  }
  at = put(at, ",");
  at = put_motion(at, d.motion, WITH_TURBO);
  at = put(at, ",\"sense\":");
  at = put_bool(at, d.sense);
  at = put(at, ",\"camera\":");
  at = put_name(at, switch_name(d.camera));
  at = put(at, ",\"auto_scan\":");
  at = put_name(at, switch_name(d.auto_scan));
  *at++ = '}';
  return at;
}

// Room for everything but the presets and the texts.
constexpr std::size_t LINE_ROOM = 2048;
constexpr std::size_t TEXT_ROOM = 6;  // per character of a text, escaped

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

std::string EventJsonWriter::presets_json(const CameraState& camera) {
  std::string text(camera.presets.size() * 128 + 2, '\0');
  char* at = text.data();
  *at++ = '{';
  bool first = true;
  for (const auto& [number, preset] : camera.presets) {
    if (!first) {
      *at++ = ',';
    }
    first = false;
    *at++ = '"';
    at = put_decimal(at, number);
    at = put(at, "\":");
    at = put_position(at, preset);
  }
  *at++ = '}';
  text.resize(static_cast<std::size_t>(at - text.data()));
  return text;
}

const std::string& EventJsonWriter::presets_of(int address, const CameraState& camera) {
  Cached& cached = presets_.at(static_cast<std::size_t>(address));
  if (!cached.valid || cached.revision != camera.presets_revision) {
    cached.text = presets_json(camera);
    cached.revision = camera.presets_revision;
    cached.valid = true;
  }
  return cached.text;
}

void EventJsonWriter::append(std::string& out, const MonitorEvent& event) {
  const FramerEvent& raw = event.raw;
  const CameraState* const camera = event.camera;
  const std::string* presets = nullptr;
  std::size_t room = LINE_ROOM;
  if (event.decoded != nullptr) {
    room += TEXT_ROOM * event.decoded->text.size();
  }
  if (camera != nullptr) {
    presets = &presets_of(event.decoded->address, *camera);
    room += presets->size() + TEXT_ROOM * camera->note.size() + 16 * camera->aux.size();
  }
  // Written in a scratch line that only ever grows, then appended: cheaper
  // than making the room in `out` (which would clear it first).
  if (line_.size() < room) {
    line_.resize(room);
  }
  char* const start = line_.data();
  char* at = start;
  at = put(at, "{\"event\":");
  at = put_name(at, event_name(raw.kind));
  at = put(at, ",\"t\":");
  at = put_short_milli(at, event.time);
  at = put(at, ",\"offset\":");
  at = put_decimal(at, static_cast<std::int64_t>(raw.offset));
  at = put(at, ",\"length\":");
  at = put_decimal(at, static_cast<std::int64_t>(raw.length));
  at = put(at, ",\"bytes\":");
  at = put_hex_text(at, raw.bytes());
  if (raw.kind == FramerEvent::DAMAGED) {
    at = put(at, ",\"expected_checksum\":");
    at = put_decimal(at, checksum(raw.frame()));
  }
  if (raw.kind == FramerEvent::CUT) {
    at = put(at, raw.cut_by_end ? ",\"cut_by\":\"end\"" : ",\"cut_by\":\"sync\"");
  }
  if (event.decoded != nullptr) {
    at = put(at, ",\"address\":");
    at = put_decimal(at, event.decoded->address);
    at = put(at, ",\"command\":");
    at = put_decoded(at, *event.decoded);
  }
  if (camera != nullptr) {
    at = put(at, ",\"camera\":{");
    at = put_position_members(at, camera->position);
    at = put(at, ",\"moving\":{");
    at = put_motion(at, camera->motion, WITHOUT_TURBO);
    at = put(at, "},\"zoom_speed\":");
    at = put_decimal(at, camera->zoom_speed);
    at = put(at, ",\"focus_speed\":");
    at = put_decimal(at, camera->focus_speed);
    at = put(at, ",\"power\":");
    at = put_bool(at, camera->power);
    at = put(at, ",\"auto_scan\":");
    at = put_bool(at, camera->auto_scan);
    at = put(at, ",\"pattern\":");
    at = put_optional(at, camera->pattern);
    at = put(at, ",\"recording\":");
    at = put_optional(at, camera->recording);
    at = put(at, ",\"presets\":");
    at = put(at, std::string_view(*presets));
    at = put(at, ",\"aux\":[");
    bool first = true;
    for (const int number : camera->aux) {
      if (!first) {
        *at++ = ',';
      }
      first = false;
      at = put_decimal(at, number);
    }
    at = put(at, "],\"frames\":");
    at = put_decimal(at, static_cast<std::int64_t>(camera->frames));
    at = put(at, ",\"time\":");
    at = put_short_milli(at, camera->time);
    at = put(at, ",\"note\":");
    at = put_text(at, camera->note);
    *at++ = '}';
  }
  *at++ = '}';
  out.append(start, static_cast<std::size_t>(at - start));
}

}  // namespace pelco
