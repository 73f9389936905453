// The pieces the monitor's JSON lines are made of, each written at `at`
// (which has room for it) and returning the end: strings, the command of a
// frame, a camera. Keys with their punctuation are literals copied whole,
// numbers are formatted in place.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "pelco/camera_model.hpp"
#include "pelco/decoder.hpp"

namespace pelco {

// A string with its quotes and escapes: 6 characters of room a character.
inline constexpr std::size_t JSON_ESCAPED_ROOM = 6;
char* put_json_text(char* at, std::string_view text);
// One of this program's own names: nothing in it to escape.
char* put_json_name(char* at, const char* name);
char* put_json_bool(char* at, bool value);
char* put_json_optional(char* at, const std::optional<int>& value);
// "FF 01 00 24 24 24 6D" with its quotes.
char* put_json_hex(char* at, std::span<const std::uint8_t> bytes);
// {"pan":12.5,"tilt":-3.0,"zoom":0.0,"focus":50.0,"iris":50.0}
char* put_json_position(char* at, const Position& position);

// Room for a command, and for a camera but its presets, note and aux.
inline constexpr std::size_t JSON_COMMAND_ROOM = 512 + DESCRIPTION_ROOM;
inline constexpr std::size_t JSON_CAMERA_ROOM = 1024;

// Every member of a frame's command, with its words:
// {"kind":"standard","text":"pan left 0x24","pan":"left","pan_speed":36,...}
char* put_json_command(char* at, const Decoded& decoded);
// Only what the command sets: the members at rest ("none", 0, false,
// "unchanged") left out, and no words:
// {"kind":"standard","pan":"left","pan_speed":36}. What only the words
// said is in members of its own: "reserved_bits", and "ignored" for the
// axes given both directions at once.
char* put_json_command_set(char* at, const Decoded& decoded);

// The members of a camera's motion, without braces.
char* put_json_moving(char* at, const Motion& motion);
// The whole camera, with its presets already written out (`presets`).
[[nodiscard]] std::size_t json_camera_room(const CameraState& camera, std::size_t presets);
char* put_json_camera(char* at, const CameraState& camera, std::string_view presets);
// The presets object: {"1":{"pan":...},"4":{...}}.
[[nodiscard]] std::size_t json_presets_room(const CameraState& camera);
char* put_json_presets(char* at, const CameraState& camera);
// The aux array: [1,4].
[[nodiscard]] std::size_t json_aux_room(const CameraState& camera);
char* put_json_aux(char* at, const CameraState& camera);

}  // namespace pelco
