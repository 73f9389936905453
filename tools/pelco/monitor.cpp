#include "monitor.hpp"

#include <charconv>
#include <cmath>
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
// left. With `trim`, trailing zeros go (one stays): 12.5, 12.0, as JSON.
void append_milli(std::string& out, double value, std::size_t width, bool trim) {
  const auto thousandths = static_cast<std::int64_t>(std::llround(value * 1000.0));
  const bool negative = thousandths < 0;
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-thousandths) : static_cast<std::uint64_t>(thousandths);
  std::array<char, 32> text{};
  char* end = text.data() + text.size();
  char* at = end;
  std::uint64_t fraction = magnitude % 1000;
  int fraction_digits = 3;
  if (trim) {
    while (fraction_digits > 1 && fraction % 10 == 0) {
      fraction /= 10;
      --fraction_digits;
    }
  }
  for (int i = 0; i < fraction_digits; ++i) {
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

// Writes one JSON object member by member. Keys are this file's own words;
// string values are escaped.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void open() {
    out_ += '{';
    first_ = true;
  }
  void close() {
    out_ += '}';
    first_ = false;
  }
  Writer& key(std::string_view name) {
    if (!first_) {
      out_ += ',';
    }
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return *this;
  }
  void text(std::string_view value) {
    out_ += '"';
    for (const char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (byte < 0x20) {
        escape_control(byte);
      } else {
        out_ += c;
      }
    }
    out_ += '"';
  }
  void integer(std::int64_t value) { append_integer(out_, value); }
  void number(double value) { append_milli(out_, value, 0, true); }
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  void null() { out_ += "null"; }
  // For what the writer has no call for (the aux array).
  std::string& raw() { return out_; }
  void optional(const std::optional<int>& value) {
    if (value) {
      integer(*value);
    } else {
      null();
    }
  }
  void hex(std::span<const std::uint8_t> bytes) {
    out_ += '"';
    append_hex_bytes(out_, bytes.data(), bytes.size());
    out_ += '"';
  }
  void position(const Position& p) {
    open();
    key("pan").number(p.pan);
    key("tilt").number(p.tilt);
    key("zoom").number(p.zoom);
    key("focus").number(p.focus);
    key("iris").number(p.iris);
    close();
  }

 private:
  void escape_control(unsigned char byte) {
    switch (byte) {
      case '\n':
        out_ += "\\n";
        return;
      case '\t':
        out_ += "\\t";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '\b':
        out_ += "\\b";
        return;
      case '\f':
        out_ += "\\f";
        return;
      default: {
        constexpr std::string_view DIGITS = "0123456789abcdef";
        out_ += "\\u00";
        out_ += DIGITS[byte >> 4U];
        out_ += DIGITS[byte & 0xFU];
      }
    }
  }

  std::string& out_;
  bool first_ = true;
};

void write_decoded(Writer& w, const Decoded& d) {
  w.open();
  w.key("kind").text(d.extended ? "extended" : "standard");
  w.key("text").text(d.text);
  if (d.extended) {
    w.key("command").integer(d.ext_command);
    w.key("name").text(extended_name(d.ext_command));
    w.key("data1").integer(d.ext_data1);
    w.key("data2").integer(d.ext_data2);
    w.close();
    return;
  }
  const Motion& m = d.motion;
  w.key("pan").text(pan_name(m.pan));
  w.key("pan_speed").integer(m.pan_speed);
  w.key("turbo").boolean(m.pan != 0 && is_turbo(m.pan_speed));
  w.key("tilt").text(tilt_name(m.tilt));
  w.key("tilt_speed").integer(m.tilt_speed);
  w.key("zoom").text(zoom_name(m.zoom));
  w.key("focus").text(focus_name(m.focus));
  w.key("iris").text(iris_name(m.iris));
  w.key("sense").boolean(d.sense);
  w.key("camera").text(switch_name(d.camera));
  w.key("auto_scan").text(switch_name(d.auto_scan));
  w.close();
}

void write_camera(Writer& w, const CameraState& camera) {
  const Position& p = camera.position;
  const Motion& m = camera.motion;
  w.open();
  w.key("pan").number(p.pan);
  w.key("tilt").number(p.tilt);
  w.key("zoom").number(p.zoom);
  w.key("focus").number(p.focus);
  w.key("iris").number(p.iris);
  w.key("moving").open();
  w.key("pan").text(pan_name(m.pan));
  w.key("pan_speed").integer(m.pan_speed);
  w.key("tilt").text(tilt_name(m.tilt));
  w.key("tilt_speed").integer(m.tilt_speed);
  w.key("zoom").text(zoom_name(m.zoom));
  w.key("focus").text(focus_name(m.focus));
  w.key("iris").text(iris_name(m.iris));
  w.close();
  w.key("zoom_speed").integer(camera.zoom_speed);
  w.key("focus_speed").integer(camera.focus_speed);
  w.key("power").boolean(camera.power);
  w.key("auto_scan").boolean(camera.auto_scan);
  w.key("pattern").optional(camera.pattern);
  w.key("recording").optional(camera.recording);
  w.key("presets").open();
  for (const auto& [number, preset] : camera.presets) {
    std::array<char, 16> name{};
    const auto end = std::to_chars(name.data(), name.data() + name.size(), number).ptr;
    w.key(std::string_view(name.data(), static_cast<std::size_t>(end - name.data())))
        .position(preset);
  }
  w.close();
  std::string& out = w.key("aux").raw();
  out += '[';
  bool first = true;
  for (const int number : camera.aux) {
    if (!first) {
      out += ',';
    }
    first = false;
    append_integer(out, number);
  }
  out += ']';
  w.key("frames").integer(static_cast<std::int64_t>(camera.frames));
  w.key("time").number(camera.time);
  w.key("note").text(camera.note);
  w.close();
}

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

void append_seconds(std::string& out, double t, std::size_t width) {
  append_milli(out, t, width, false);
}

std::uint64_t LineCounts::total_frames() const {
  std::uint64_t total = 0;
  for (const std::uint64_t count : frames) {
    total += count;
  }
  return total;
}

Monitor::Monitor(Sink sink)
    : sink_(std::move(sink)), framer_([this](const FramerEvent& event) { on_event(event); }) {}

void Monitor::feed(std::span<const std::uint8_t> bytes, double t) {
  now_ = t;
  framer_.feed(bytes);
}

void Monitor::time_by_line_speed(unsigned baud) {
  seconds_per_byte_ = baud == 0 ? 0.0 : 10.0 / static_cast<double>(baud);
}

void Monitor::quiet(double t) {
  now_ = t;
  framer_.end_noise();
}

void Monitor::finish(double t) {
  now_ = t;
  framer_.finish();
  bus_.advance(seconds_per_byte_ > 0.0 ? static_cast<double>(framer_.bytes_seen()) * seconds_per_byte_
                                       : t);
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
      break;
    case FramerEvent::CUT:
      ++counts_.cut_frames;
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
  append_milli(line, event.time, 8, false);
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
  value["moving"] = Json{{"pan", pan_name(m.pan)},     {"pan_speed", m.pan_speed},
                         {"tilt", tilt_name(m.tilt)},  {"tilt_speed", m.tilt_speed},
                         {"zoom", zoom_name(m.zoom)},  {"focus", focus_name(m.focus)},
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

void append_event_json(std::string& out, const MonitorEvent& event) {
  const FramerEvent& raw = event.raw;
  Writer w(out);
  w.open();
  w.key("event").text(event_name(raw.kind));
  w.key("t").number(event.time);
  w.key("offset").integer(static_cast<std::int64_t>(raw.offset));
  w.key("length").integer(static_cast<std::int64_t>(raw.length));
  w.key("bytes").hex(raw.bytes());
  if (raw.kind == FramerEvent::DAMAGED) {
    w.key("expected_checksum").integer(checksum(raw.frame()));
  }
  if (raw.kind == FramerEvent::CUT) {
    w.key("cut_by").text(raw.cut_by_end ? "end" : "sync");
  }
  if (event.decoded != nullptr) {
    w.key("address").integer(event.decoded->address);
    w.key("command");
    write_decoded(w, *event.decoded);
  }
  if (event.camera != nullptr) {
    w.key("camera");
    write_camera(w, *event.camera);
  }
  w.close();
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
          std::to_string(counts.cut_frames) + " cut short, " +
          std::to_string(counts.noise_bytes) + " bytes of noise in " +
          std::to_string(counts.noise_runs) + (counts.noise_runs == 1 ? " run\n" : " runs\n");
  for (const auto& [address, camera] : monitor.bus().cameras()) {
    text += "  " + camera_line(address, camera.state()) + "\n";
  }
  return text;
}

}  // namespace pelco
