#include "monitor.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace pelco {
namespace {

// Positions are shown to a thousandth: enough to see a slow movement, few
// enough digits to read.
double rounded(double value) { return std::round(value * 1000.0) / 1000.0; }

void append_integer(std::string& out, std::int64_t value) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

// `value` to three decimals, "%.3f" without printf; `width` pads on the
// left.
void append_milli(std::string& out, double value, std::size_t width) {
  const auto thousandths = static_cast<std::int64_t>(std::llround(value * 1000.0));
  const bool negative = thousandths < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-thousandths) : static_cast<std::uint64_t>(thousandths);
  std::array<char, 32> text{};
  char* end = text.data() + text.size();
  char* at = end;
  std::uint64_t fraction = magnitude % 1000;
  constexpr int FRACTION_DIGITS = 3;
  for (int i = 0; i < FRACTION_DIGITS; ++i) {
    *--at = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  *--at = '.';
  std::uint64_t whole = magnitude / 1000;
  do {
    *--at = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) {
    *--at = '-';
  }
  const auto length = static_cast<std::size_t>(end - at);
  if (length < width) {
    out.append(width - length, ' ');
  }
  out.append(at, length);
}

std::string fixed1(double value) {
  std::array<char, 32> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
  return {text.data(), result.ptr};
}

const char* switch_name(Switch value) {
  switch (value) {
    case Switch::ON:
      return "on";
    case Switch::OFF:
      return "off";
    case Switch::UNCHANGED:
      break;
  }
  return "unchanged";
}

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

std::string motion_words(const CameraState& camera) {
  const Motion& m = camera.motion;
  std::string words;
  const auto add = [&words](const std::string& word) {
    words += words.empty() ? "" : ", ";
    words += word;
  };
  if (camera.auto_scan) {
    add("auto scan");
  }
  if (camera.pattern) {
    add("pattern " + std::to_string(*camera.pattern));
  }
  if (m.pan != 0) {
    add(std::string("pan ") + pan_name(m.pan) + " " + pan_speed_text(m.pan_speed));
  }
  if (m.tilt != 0) {
    add(std::string("tilt ") + tilt_name(m.tilt) + " " + pan_speed_text(m.tilt_speed));
  }
  if (m.zoom != 0) {
    add(std::string("zoom ") + zoom_name(m.zoom));
  }
  if (m.focus != 0) {
    add(std::string("focus ") + focus_name(m.focus));
  }
  if (m.iris != 0) {
    add(std::string("iris ") + iris_name(m.iris));
  }
  return words.empty() ? "still" : words;
}

Json position_json(const Position& p) {
  return Json{{"pan", rounded(p.pan)},
              {"tilt", rounded(p.tilt)},
              {"zoom", rounded(p.zoom)},
              {"focus", rounded(p.focus)},
              {"iris", rounded(p.iris)}};
}

Json optional_json(const std::optional<int>& number) {
  return number ? Json(*number) : Json(nullptr);
}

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

// "00" to "99", for two digits at a time.
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

char* put_integer(char* at, std::int64_t value) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *at++ = '-';
    magnitude = ~magnitude + 1;
  }
  // Most numbers here are bytes, speeds and angles: below 1000.
  if (magnitude < 10) {
    *at++ = static_cast<char>('0' + magnitude);
    return at;
  }
  if (magnitude < 100) {
    std::memcpy(at, &DIGIT_PAIRS[static_cast<std::size_t>(2 * magnitude)], 2);
    return at + 2;
  }
  if (magnitude < 1000) {
    *at++ = static_cast<char>('0' + magnitude / 100);
    std::memcpy(at, &DIGIT_PAIRS[static_cast<std::size_t>(2 * (magnitude % 100))], 2);
    return at + 2;
  }
  std::array<char, 20> digits{};
  std::size_t start = digits.size();
  while (magnitude >= 10) {
    const auto pair = static_cast<std::size_t>(2 * (magnitude % 100));
    magnitude /= 100;
    start -= 2;
    digits[start] = DIGIT_PAIRS[pair];
    digits[start + 1] = DIGIT_PAIRS[pair + 1];
  }
  if (magnitude > 0) {
    digits[--start] = static_cast<char>('0' + magnitude);
  }
  const std::size_t count = digits.size() - start;
  std::memcpy(at, digits.data() + start, count);
  return at + count;
}

// Three decimals at most, trailing zeros dropped but one: 12.5, 12.0.
char* put_number(char* at, double value) {
  // Half away from zero, as std::round.
  const double scaled = value * 1000.0;
  const auto thousandths = static_cast<std::int64_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
  std::int64_t whole = thousandths / 1000;
  std::int64_t fraction = thousandths % 1000;
  if (thousandths < 0) {
    *at++ = '-';
    whole = -whole;
    fraction = -fraction;
  }
  at = put_integer(at, whole);
  *at++ = '.';
  *at++ = static_cast<char>('0' + fraction / 100);
  if (fraction % 100 != 0) {
    *at++ = static_cast<char>('0' + fraction / 10 % 10);
    if (fraction % 10 != 0) {
      *at++ = static_cast<char>('0' + fraction % 10);
    }
  }
  return at;
}

// A string value with its quotes; needs 6 bytes a character at most.
char* put_text(char* at, std::string_view text) {
  constexpr std::string_view HEX = "0123456789abcdef";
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
      at = put(at, "\\u00");
      *at++ = HEX[byte >> 4U];
      *at++ = HEX[byte & 0xFU];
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
  return value ? put_integer(at, *value) : put(at, "null");
}

char* put_hex(char* at, std::span<const std::uint8_t> bytes) {
  constexpr std::string_view HEX = "0123456789ABCDEF";
  *at++ = '"';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      *at++ = ' ';
    }
    *at++ = HEX[bytes[i] >> 4U];
    *at++ = HEX[bytes[i] & 0xFU];
  }
  *at++ = '"';
  return at;
}

// A position's members, without the braces around them.
char* put_position_members(char* at, const Position& p) {
  at = put(at, "\"pan\":");
  at = put_number(at, p.pan);
  at = put(at, ",\"tilt\":");
  at = put_number(at, p.tilt);
  at = put(at, ",\"zoom\":");
  at = put_number(at, p.zoom);
  at = put(at, ",\"focus\":");
  at = put_number(at, p.focus);
  at = put(at, ",\"iris\":");
  return put_number(at, p.iris);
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
  at = put_integer(at, m.pan_speed);
  if (turbo == WITH_TURBO) {
    at = put(at, ",\"turbo\":");
    at = put_bool(at, m.pan != 0 && is_turbo(m.pan_speed));
  }
  at = put(at, ",\"tilt\":");
  at = put_name(at, tilt_name(m.tilt));
  at = put(at, ",\"tilt_speed\":");
  at = put_integer(at, m.tilt_speed);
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
    at = put_integer(at, d.ext_command);
    at = put(at, ",\"name\":");
    at = put_name(at, extended_name(d.ext_command));
    at = put(at, ",\"data1\":");
    at = put_integer(at, d.ext_data1);
    at = put(at, ",\"data2\":");
    at = put_integer(at, d.ext_data2);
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
    at = put_integer(at, number);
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
  at = put_number(at, event.time);
  at = put(at, ",\"offset\":");
  at = put_integer(at, static_cast<std::int64_t>(raw.offset));
  at = put(at, ",\"length\":");
  at = put_integer(at, static_cast<std::int64_t>(raw.length));
  at = put(at, ",\"bytes\":");
  at = put_hex(at, raw.bytes());
  if (raw.kind == FramerEvent::DAMAGED) {
    at = put(at, ",\"expected_checksum\":");
    at = put_integer(at, checksum(raw.frame()));
  }
  if (raw.kind == FramerEvent::CUT) {
    at = put(at, raw.cut_by_end ? ",\"cut_by\":\"end\"" : ",\"cut_by\":\"sync\"");
  }
  if (event.decoded != nullptr) {
    at = put(at, ",\"address\":");
    at = put_integer(at, event.decoded->address);
    at = put(at, ",\"command\":");
    at = put_decoded(at, *event.decoded);
  }
  if (camera != nullptr) {
    at = put(at, ",\"camera\":{");
    at = put_position_members(at, camera->position);
    at = put(at, ",\"moving\":{");
    at = put_motion(at, camera->motion, WITHOUT_TURBO);
    at = put(at, "},\"zoom_speed\":");
    at = put_integer(at, camera->zoom_speed);
    at = put(at, ",\"focus_speed\":");
    at = put_integer(at, camera->focus_speed);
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
      at = put_integer(at, number);
    }
    at = put(at, "],\"frames\":");
    at = put_integer(at, static_cast<std::int64_t>(camera->frames));
    at = put(at, ",\"time\":");
    at = put_number(at, camera->time);
    at = put(at, ",\"note\":");
    at = put_text(at, camera->note);
    *at++ = '}';
  }
  *at++ = '}';
  out.append(start, static_cast<std::size_t>(at - start));
}

namespace {

// The words after the time column for each kind of event.
void append_damaged(std::string& out, const FramerEvent& raw) {
  const FrameBytes frame = raw.frame();
  out += "damaged  ";
  append_hex_bytes(out, frame.data(), frame.size());
  out += "  bad checksum: 0x";
  append_hex_bytes(out, &frame[6], 1);
  out += ", bytes 1 to 5 sum to 0x";
  const std::uint8_t sum = checksum(frame);
  append_hex_bytes(out, &sum, 1);
}

}  // namespace

void append_seconds(std::string& out, double t, std::size_t width) { append_milli(out, t, width); }

std::uint64_t LineCounts::total_frames() const {
  std::uint64_t total = 0;
  for (const std::uint64_t count : frames) {
    total += count;
  }
  return total;
}

Monitor::Monitor(Sink sink)
    : sink_(std::move(sink)),
      framer_([this](const FramerEvent& event) { on_event(event); }),
      finder_([this](const Interleaving& found) { on_interleaved(found); }) {}

void Monitor::feed(std::span<const std::uint8_t> bytes, double t) {
  now_ = t;
  framer_.feed(bytes);
  // After the framer, which names the places to look at.
  finder_.feed(bytes);
}

void Monitor::on_interleaved(const Interleaving& found) {
  counts_.interleaved_frames = finder_.frames();
  if (interleaving_sink_) {
    const double t = seconds_per_byte_ > 0.0
                         ? static_cast<double>(found.offset + found.length) * seconds_per_byte_
                         : now_;
    interleaving_sink_(found, t);
  }
}

void Monitor::time_by_line_speed(unsigned baud) {
  seconds_per_byte_ = baud == 0 ? 0.0 : 10.0 / static_cast<double>(baud);
}

void Monitor::quiet(double t) {
  now_ = t;
  framer_.end_noise();
  finder_.quiet();
}

void Monitor::finish(double t) {
  now_ = t;
  framer_.finish();
  finder_.quiet();
  bus_.advance(
      seconds_per_byte_ > 0.0 ? static_cast<double>(framer_.bytes_seen()) * seconds_per_byte_ : t);
}

void Monitor::advance(double t) {
  now_ = t;
  bus_.advance(t);
}

std::map<int, std::uint64_t> Monitor::frames() const {
  std::map<int, std::uint64_t> frames;
  for (std::size_t address = 0; address < counts_.frames.size(); ++address) {
    if (counts_.frames[address] != 0) {
      frames[static_cast<int>(address)] = counts_.frames[address];
    }
  }
  return frames;
}

void Monitor::on_event(const FramerEvent& event) {
  const double t = seconds_per_byte_ > 0.0
                       ? static_cast<double>(event.offset + event.length) * seconds_per_byte_
                       : now_;
  MonitorEvent out{event, t, nullptr, nullptr};
  switch (event.kind) {
    case FramerEvent::FRAME: {
      decode(event.frame(), decoded_);
      Camera& camera = bus_.camera(decoded_.address);
      camera.apply(decoded_, t);
      ++counts_.frames[decoded_.address];
      out.decoded = &decoded_;
      out.camera = &camera.state();
      break;
    }
    case FramerEvent::DAMAGED:
      ++counts_.damaged_frames;
      finder_.look_at(event.offset);
      break;
    case FramerEvent::CUT:
      ++counts_.cut_frames;
      if (!event.cut_by_end) {
        finder_.look_at(event.offset);
      }
      break;
    case FramerEvent::NOISE:
      counts_.noise_bytes += event.length;
      ++counts_.noise_runs;
      break;
  }
  sink_(out);
}

void append_event_text(std::string& out, const MonitorEvent& event) {
  const FramerEvent& raw = event.raw;
  switch (raw.kind) {
    case FramerEvent::FRAME: {
      // The address column is as wide as the widest address, so the bytes
      // always line up.
      const int address = event.decoded->address;
      out += "cam ";
      const std::size_t before = out.size();
      append_integer(out, address);
      out.append(5 - (out.size() - before), ' ');
      append_hex_bytes(out, raw.shown.data(), FRAME_SIZE);
      out += "  ";
      out += event.decoded->text;
      if (event.camera != nullptr && !event.camera->note.empty()) {
        out += "  [";
        out += event.camera->note;
        out += ']';
      }
      break;
    }
    case FramerEvent::DAMAGED:
      append_damaged(out, raw);
      break;
    case FramerEvent::CUT:
      out += "cut      ";
      append_hex_bytes(out, raw.shown.data(), raw.shown_count);
      out += "  frame cut after ";
      append_integer(out, static_cast<std::int64_t>(raw.length));
      out += raw.length == 1 ? " byte by " : " bytes by ";
      out += raw.cut_by_end ? "the end of the input" : "the next sync byte";
      break;
    case FramerEvent::NOISE:
      out += "noise    ";
      append_hex_bytes(out, raw.shown.data(), raw.shown_count);
      if (raw.length > raw.shown_count) {
        out += " ...";
      }
      out += "  ";
      append_integer(out, static_cast<std::int64_t>(raw.length));
      out += raw.length == 1 ? " byte outside any frame" : " bytes outside any frame";
      break;
  }
}

std::string event_line(const MonitorEvent& event) {
  std::string line;
  append_milli(line, event.time, 8);
  line += "  ";
  append_event_text(line, event);
  return line;
}

std::string camera_line(int address, const CameraState& camera) {
  const Position& p = camera.position;
  std::string line = "cam " + std::to_string(address) + ": pan " + fixed1(p.pan) + " tilt " +
                     fixed1(p.tilt) + " zoom " + fixed1(p.zoom) + "% focus " + fixed1(p.focus) +
                     "% iris " + fixed1(p.iris) + "%, " + motion_words(camera);
  if (!camera.power) {
    line += ", camera off";
  }
  if (!camera.presets.empty()) {
    line += ", presets";
    for (const auto& [number, preset] : camera.presets) {
      line += " " + std::to_string(number) + "@" + fixed1(preset.pan) + "/" + fixed1(preset.tilt);
    }
  }
  if (!camera.aux.empty()) {
    line += ", aux on";
    for (const int aux : camera.aux) {
      line += " " + std::to_string(aux);
    }
  }
  if (camera.recording) {
    line += ", recording pattern " + std::to_string(*camera.recording);
  }
  return line;
}

Json decoded_json(const Decoded& d) {
  Json value;
  value["kind"] = d.extended ? "extended" : "standard";
  value["text"] = d.text;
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
  Json presets = Json::object();
  for (const auto& [number, preset] : camera.presets) {
    presets[std::to_string(number)] = position_json(preset);
  }
  value["presets"] = std::move(presets);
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
    value["expected_checksum"] = checksum(raw.frame());
  }
  if (raw.kind == FramerEvent::CUT) {
    value["cut_by"] = raw.cut_by_end ? "end" : "sync";
  }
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

std::string summary_text(const Monitor& monitor) {
  const LineCounts& counts = monitor.counts();
  std::string per_address;
  for (const auto& [address, count] : monitor.frames()) {
    per_address += (per_address.empty() ? "" : ", ") + std::string("cam ") +
                   std::to_string(address) + ": " + std::to_string(count);
  }
  std::string text = "summary: " + std::to_string(counts.total_frames()) + " frames";
  if (!per_address.empty()) {
    text += " (" + per_address + ")";
  }
  text += ", " + std::to_string(counts.damaged_frames) + " damaged (bad checksum), " +
          std::to_string(counts.cut_frames) + " cut short, " + std::to_string(counts.noise_bytes) +
          " bytes of noise in " + std::to_string(counts.noise_runs) +
          (counts.noise_runs == 1 ? " run, " : " runs, ") +
          std::to_string(counts.interleaved_frames) + " interleaved\n";
  const std::string warning = interleaving_warning(monitor.interleavings());
  if (!warning.empty()) {
    text += warning + "\n";
  }
  for (const auto& [address, camera] : monitor.bus().cameras()) {
    text += "  " + camera_line(address, camera.state()) + "\n";
  }
  return text;
}

}  // namespace pelco
