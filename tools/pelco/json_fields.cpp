/*
 * Writes the monitor's JSON straight into a buffer the caller provides. Each put_ function takes
 * the place to write at and returns the place after its last character, so calls chain through
 * `at`. Nothing here checks for the end of the buffer: the caller must reserve enough first, for a
 * camera with the json_..._room functions. A camera is built in two steps, its presets object
 * first and then the rest around that finished text.
 */
#include "pelco/json_fields.hpp"

#include <array>
#include <utility>

#include "pelco/format.hpp"

namespace pelco {

// Takes two passes: the first looks for anything that needs an escape, and a string without any is
// copied in one go. The room needed is 2 for the quotes and up to JSON_ESCAPED_ROOM for each
// character.
char* put_json_text(char* at, std::string_view text) {
  *at++ = '"';
  bool plain = true;
  for (const char c : text) {
    // The cast keeps bytes of 0x80 and up, negative where char is signed, from counting as control
    // characters; they are copied as they are.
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

// Copies up to the terminator, so the name must not be null; an empty one gives a pair of quotes.
char* put_json_name(char* at, const char* name) {
  *at++ = '"';
  while (*name != '\0') {
    *at++ = *name++;
  }
  *at++ = '"';
  return at;
}

char* put_json_bool(char* at, bool value) { return value ? put(at, "true") : put(at, "false"); }

// An empty optional is written as null, so the member stays in the line and its value tells that
// nothing is set.
char* put_json_optional(char* at, const std::optional<int>& value) {
  return value ? put_decimal(at, *value) : put(at, "null");
}

char* put_json_hex(char* at, std::span<const std::uint8_t> bytes) {
  *at++ = '"';
  at = put_hex_bytes(at, bytes);
  *at++ = '"';
  return at;
}

namespace {

// A position's members, without the braces around them.
char* put_position_members(char* at, const Position& p) {
  // The first member has no comma before it and the last none after it, so the caller can put
  // these in braces of their own or start a larger object with them.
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

// The motion members of a command or of a camera's state, without the
// braces around them; a command also says whether its pan speed is turbo.
enum TurboField : bool { WITHOUT_TURBO = false, WITH_TURBO = true };

// Writes axes at rest too, so the set of members does not depend on the motion. Starts without a
// comma and ends without one.
char* put_motion(char* at, const Motion& m, TurboField turbo) {
  at = put(at, "\"pan\":");
  at = put_json_name(at, pan_name(m.pan));
  at = put(at, ",\"pan_speed\":");
  at = put_decimal(at, m.pan_speed);
  if (turbo == WITH_TURBO) {
    at = put(at, ",\"turbo\":");
    // A turbo speed counts only while panning: with no pan direction this is false whatever the
    // speed says.
    at = put_json_bool(at, m.pan != 0 && is_turbo(m.pan_speed));
  }
  at = put(at, ",\"tilt\":");
  at = put_json_name(at, tilt_name(m.tilt));
  at = put(at, ",\"tilt_speed\":");
  at = put_decimal(at, m.tilt_speed);
  at = put(at, ",\"zoom\":");
  at = put_json_name(at, zoom_name(m.zoom));
  at = put(at, ",\"focus\":");
  at = put_json_name(at, focus_name(m.focus));
  at = put(at, ",\"iris\":");
  return put_json_name(at, iris_name(m.iris));
}

}  // namespace

char* put_json_position(char* at, const Position& p) {
  *at++ = '{';
  at = put_position_members(at, p);
  *at++ = '}';
  return at;
}

// The two kinds share only "kind" and "text"; the extended branch closes its object and returns
// early.
char* put_json_command(char* at, const Decoded& d) {
  at = put(at, d.extended ? R"({"kind":"extended","text":)" : R"({"kind":"standard","text":)");
  // The words are this program's own: nothing in them to escape.
  *at++ = '"';
  at = put_description(at, d);
  *at++ = '"';
  if (d.extended) {
    at = put(at, ",\"command\":");
    at = put_decimal(at, d.ext_command);
    at = put(at, ",\"name\":");
    // A command without a name gets an empty string here, where put_json_command_set() leaves the
    // member out.
    at = put_json_name(at, extended_name(d.ext_command));
    at = put(at, ",\"data1\":");
    at = put_decimal(at, d.ext_data1);
    at = put(at, ",\"data2\":");
    at = put_decimal(at, d.ext_data2);
    // The word is an addition: data1 and data2 are written above in either case.
    if (carries_word(d.ext_command)) {
      at = put(at, ",\"word\":");
      at = put_decimal(at, extended_word(d));
    }
    *at++ = '}';
    return at;
  }
  at = put(at, ",");
  at = put_motion(at, d.motion, WITH_TURBO);
  at = put(at, ",\"sense\":");
  at = put_json_bool(at, d.sense);
  at = put(at, ",\"camera\":");
  at = put_json_name(at, switch_name(d.camera));
  at = put(at, ",\"auto_scan\":");
  at = put_json_name(at, switch_name(d.auto_scan));
  *at++ = '}';
  return at;
}

// "kind" is written first and without condition, so every optional member can bring its own
// leading comma. A standard command that sets nothing comes out as {"kind":"standard"}.
char* put_json_command_set(char* at, const Decoded& d) {
  if (d.extended) {
    at = put(at, R"({"kind":"extended","command":)");
    at = put_decimal(at, d.ext_command);
    const char* const name = extended_name(d.ext_command);
    if (*name != '\0') {
      at = put(at, ",\"name\":");
      at = put_json_name(at, name);
    }
    if (d.ext_data1 != 0) {
      at = put(at, ",\"data1\":");
      at = put_decimal(at, d.ext_data1);
    }
    if (d.ext_data2 != 0) {
      at = put(at, ",\"data2\":");
      at = put_decimal(at, d.ext_data2);
    }
    *at++ = '}';
    return at;
  }
  const Motion& m = d.motion;
  at = put(at, R"({"kind":"standard")");
  // The sign is the direction: above zero is right here, and up, tele, far and open for the axes
  // below.
  if (m.pan != 0) {
    at = m.pan > 0 ? put(at, R"(,"pan":"right")") : put(at, R"(,"pan":"left")");
  }
  // Tested apart from the direction, so a speed sent with no pan still shows:
  // {"kind":"standard","pan_speed":36}.
  if (m.pan_speed != 0) {
    at = put(at, ",\"pan_speed\":");
    at = put_decimal(at, m.pan_speed);
  }
  if (m.pan != 0 && is_turbo(m.pan_speed)) {
    at = put(at, ",\"turbo\":true");
  }
  if (m.tilt != 0) {
    at = m.tilt > 0 ? put(at, R"(,"tilt":"up")") : put(at, R"(,"tilt":"down")");
  }
  if (m.tilt_speed != 0) {
    at = put(at, ",\"tilt_speed\":");
    at = put_decimal(at, m.tilt_speed);
  }
  if (m.zoom != 0) {
    at = m.zoom > 0 ? put(at, R"(,"zoom":"tele")") : put(at, R"(,"zoom":"wide")");
  }
  if (m.focus != 0) {
    at = m.focus > 0 ? put(at, R"(,"focus":"far")") : put(at, R"(,"focus":"near")");
  }
  if (m.iris != 0) {
    at = m.iris > 0 ? put(at, R"(,"iris":"open")") : put(at, R"(,"iris":"close")");
  }
  if (d.sense) {
    at = put(at, ",\"sense\":true");
  }
  if (d.camera != Switch::UNCHANGED) {
    at = put(at, ",\"camera\":");
    at = put_json_name(at, switch_name(d.camera));
  }
  if (d.auto_scan != Switch::UNCHANGED) {
    at = put(at, ",\"auto_scan\":");
    at = put_json_name(at, switch_name(d.auto_scan));
  }
  if (d.reserved_bits != 0) {
    at = put(at, ",\"reserved_bits\":");
    at = put_decimal(at, d.reserved_bits);
  }
  // The array sets the order of the names in "ignored".
  const std::array<std::pair<bool, const char*>, 5> conflicts{{{d.pan_conflict, "pan"},
                                                               {d.tilt_conflict, "tilt"},
                                                               {d.zoom_conflict, "zoom"},
                                                               {d.focus_conflict, "focus"},
                                                               {d.iris_conflict, "iris"}}};
  bool any = false;
  for (const auto& [conflict, axis] : conflicts) {
    if (conflict) {
      // The first conflict opens the list and later ones add a comma. With tilt and zoom in
      // conflict, the loop writes ,"ignored":["tilt" and then ,"zoom". The bracket after the loop
      // is written only if `any` is set, so with no conflict the member is absent.
      at = any ? put(at, ",") : put(at, ",\"ignored\":[");
      at = put_json_name(at, axis);
      any = true;
    }
  }
  if (any) {
    *at++ = ']';
  }
  *at++ = '}';
  return at;
}

// Gives callers outside the motion members without "turbo", the same text put_json_camera() puts
// inside "moving".
char* put_json_moving(char* at, const Motion& motion) {
  return put_motion(at, motion, WITHOUT_TURBO);
}

// The 2 is for the braces. With five numbers as long as the one shown, a preset takes 103
// characters: 6 for the key, 2 braces, 39 for the member names, 55 for the numbers and a comma.
// Three presets reserve 482. A new member in Position's text must still fit in PER_PRESET.
std::size_t json_presets_room(const CameraState& camera) {
  // "255":{"pan":-123456.789,...} with room to spare.
  constexpr std::size_t PER_PRESET = 160;
  return 2 + PER_PRESET * camera.presets.size();
}

char* put_json_presets(char* at, const CameraState& camera) {
  *at++ = '{';
  bool first = true;
  for (const auto& [number, preset] : camera.presets) {
    if (!first) {
      *at++ = ',';
    }
    first = false;
    *at++ = '"';
    // JSON keys must be strings, so the number goes between quotes, unlike the bare numbers in
    // put_json_aux().
    at = put_decimal(at, number);
    at = put(at, "\":");
    at = put_json_position(at, preset);
  }
  *at++ = '}';
  return at;
}

// Brackets, then a number and a comma for each entry. The first entry has no comma, so this is one
// more than needed unless the list is empty, when the 2 are exactly "[]".
std::size_t json_aux_room(const CameraState& camera) {
  return 2 + (NUMBER_ROOM + 1) * camera.aux.size();
}

char* put_json_aux(char* at, const CameraState& camera) {
  *at++ = '[';
  bool first = true;
  for (const int number : camera.aux) {
    if (!first) {
      *at++ = ',';
    }
    first = false;
    at = put_decimal(at, number);
  }
  *at++ = ']';
  return at;
}

// `presets` is the length of the finished presets text, not how many there are. The note is
// counted at its worst, every character an escape: 10 characters reserve 60.
std::size_t json_camera_room(const CameraState& camera, std::size_t presets) {
  return JSON_CAMERA_ROOM + presets + JSON_ESCAPED_ROOM * camera.note.size() +
         json_aux_room(camera);
}

// `presets` is copied in unchanged, so it must already be a complete JSON value, as
// put_json_presets() writes it.
char* put_json_camera(char* at, const CameraState& camera, std::string_view presets) {
  *at++ = '{';
  at = put_position_members(at, camera.position);
  // Motion has members called pan, tilt, zoom, focus and iris just as the position does, so it
  // needs an object of its own to keep the keys apart.
  at = put(at, ",\"moving\":{");
  at = put_motion(at, camera.motion, WITHOUT_TURBO);
  at = put(at, "},\"zoom_speed\":");
  at = put_decimal(at, camera.zoom_speed);
  at = put(at, ",\"focus_speed\":");
  at = put_decimal(at, camera.focus_speed);
  at = put(at, ",\"power\":");
  at = put_json_bool(at, camera.power);
  at = put(at, ",\"auto_scan\":");
  at = put_json_bool(at, camera.auto_scan);
  at = put(at, ",\"pattern\":");
  at = put_json_optional(at, camera.pattern);
  at = put(at, ",\"recording\":");
  at = put_json_optional(at, camera.recording);
  at = put(at, ",\"presets\":");
  at = put(at, presets);
  at = put(at, ",\"aux\":");
  at = put_json_aux(at, camera);
  at = put(at, ",\"frames\":");
  at = put_decimal(at, static_cast<std::int64_t>(camera.frames));
  at = put(at, ",\"time\":");
  at = put_short_milli(at, camera.time);
  at = put(at, ",\"note\":");
  // The note goes through the escaping writer, unlike the fixed names above, so quotes or line
  // breaks in it cannot break the JSON line.
  at = put_json_text(at, camera.note);
  *at++ = '}';
  return at;
}

}  // namespace pelco
