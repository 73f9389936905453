#include "monitor.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace pelco {
namespace {

// Positions are shown to a thousandth: enough to see a slow movement, few
// enough digits to read.
double rounded(double value) { return std::round(value * 1000.0) / 1000.0; }

std::string fixed(double value, int decimals) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

std::string time_text(double t) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%8.3f", t);
  return text.data();
}

json::Value position_json(const Position& p) {
  json::Value value;
  value.set("pan", rounded(p.pan));
  value.set("tilt", rounded(p.tilt));
  value.set("zoom", rounded(p.zoom));
  value.set("focus", rounded(p.focus));
  value.set("iris", rounded(p.iris));
  return value;
}

json::Value optional_json(const std::optional<int>& number) {
  return number ? json::Value(*number) : json::Value(nullptr);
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

}  // namespace

Monitor::Monitor(Sink sink)
    : sink_(std::move(sink)), framer_([this](const FramerEvent& event) { on_event(event); }) {}

void Monitor::feed(std::span<const std::uint8_t> bytes, double t) {
  now_ = t;
  framer_.feed(bytes);
}

void Monitor::finish(double t) {
  now_ = t;
  framer_.finish();
  bus_.advance(t);
}

void Monitor::advance(double t) {
  now_ = t;
  bus_.advance(t);
}

void Monitor::on_event(const FramerEvent& event) {
  MonitorEvent out{event, now_, nullptr, nullptr};
  Decoded decoded;
  switch (event.kind) {
    case FramerEvent::FRAME: {
      decoded = decode(event.frame());
      bus_.apply(decoded, now_);
      ++frames_[decoded.address];
      out.decoded = &decoded;
      out.camera = &bus_.cameras().at(decoded.address).state();
      break;
    }
    case FramerEvent::BAD_CHECKSUM:
      ++bad_frames_;
      break;
    case FramerEvent::SKIPPED:
      skipped_bytes_ += event.bytes.size();
      break;
  }
  sink_(out);
}

std::string event_line(const MonitorEvent& event) {
  const auto& raw = event.raw;
  const std::string bytes = hex_bytes(raw.bytes.data(), raw.bytes.size());
  std::string line = time_text(event.time) + "  ";
  switch (raw.kind) {
    case FramerEvent::FRAME: {
      std::array<char, 16> cam{};
      std::snprintf(cam.data(), cam.size(), "cam %-3d", event.decoded->address);
      line += std::string(cam.data()) + bytes + "  " + event.decoded->text;
      if (event.camera != nullptr && !event.camera->note.empty()) {
        line += "  [" + event.camera->note + "]";
      }
      break;
    }
    case FramerEvent::BAD_CHECKSUM: {
      const FrameBytes frame = raw.frame();
      std::array<char, 64> why{};
      std::snprintf(why.data(), why.size(), "bad checksum: 0x%02X, bytes 1 to 5 sum to 0x%02X",
                    frame[6], checksum(frame));
      line += "bad    " + bytes + "  " + why.data();
      break;
    }
    case FramerEvent::SKIPPED:
      line += "skip   " + bytes + "  " + std::to_string(raw.bytes.size()) +
              (raw.bytes.size() == 1 ? " byte" : " bytes") + " outside any frame";
      break;
  }
  return line;
}

std::string camera_line(int address, const CameraState& camera) {
  const Position& p = camera.position;
  std::string line = "cam " + std::to_string(address) + ": pan " + fixed(p.pan, 1) + " tilt " +
                     fixed(p.tilt, 1) + " zoom " + fixed(p.zoom, 1) + "% focus " +
                     fixed(p.focus, 1) + "% iris " + fixed(p.iris, 1) + "%, " +
                     motion_words(camera);
  if (!camera.power) {
    line += ", camera off";
  }
  if (!camera.presets.empty()) {
    line += ", presets";
    for (const auto& [number, preset] : camera.presets) {
      line +=
          " " + std::to_string(number) + "@" + fixed(preset.pan, 1) + "/" + fixed(preset.tilt, 1);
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

json::Value decoded_json(const Decoded& d) {
  json::Value value;
  value.set("kind", d.extended ? "extended" : "standard");
  value.set("text", d.text);
  if (d.extended) {
    value.set("command", static_cast<int>(d.ext_command));
    value.set("name", extended_name(d.ext_command));
    value.set("data1", static_cast<int>(d.ext_data1));
    value.set("data2", static_cast<int>(d.ext_data2));
    return value;
  }
  const Motion& m = d.motion;
  value.set("pan", pan_name(m.pan));
  value.set("pan_speed", static_cast<int>(m.pan_speed));
  value.set("turbo", m.pan != 0 && is_turbo(m.pan_speed));
  value.set("tilt", tilt_name(m.tilt));
  value.set("tilt_speed", static_cast<int>(m.tilt_speed));
  value.set("zoom", zoom_name(m.zoom));
  value.set("focus", focus_name(m.focus));
  value.set("iris", iris_name(m.iris));
  value.set("sense", d.sense);
  value.set("camera", switch_name(d.camera));
  value.set("auto_scan", switch_name(d.auto_scan));
  return value;
}

json::Value camera_json(const CameraState& camera) {
  json::Value value = position_json(camera.position);
  const Motion& m = camera.motion;
  json::Value moving;
  moving.set("pan", pan_name(m.pan));
  moving.set("pan_speed", static_cast<int>(m.pan_speed));
  moving.set("tilt", tilt_name(m.tilt));
  moving.set("tilt_speed", static_cast<int>(m.tilt_speed));
  moving.set("zoom", zoom_name(m.zoom));
  moving.set("focus", focus_name(m.focus));
  moving.set("iris", iris_name(m.iris));
  value.set("moving", std::move(moving));
  value.set("zoom_speed", camera.zoom_speed);
  value.set("focus_speed", camera.focus_speed);
  value.set("power", camera.power);
  value.set("auto_scan", camera.auto_scan);
  value.set("pattern", optional_json(camera.pattern));
  value.set("recording", optional_json(camera.recording));
  json::Value presets = json::Object{};
  for (const auto& [number, preset] : camera.presets) {
    presets.set(std::to_string(number), position_json(preset));
  }
  value.set("presets", std::move(presets));
  json::Array aux;
  for (const int number : camera.aux) {
    aux.emplace_back(number);
  }
  value.set("aux", std::move(aux));
  value.set("frames", camera.frames);
  value.set("time", rounded(camera.time));
  value.set("note", camera.note);
  return value;
}

json::Value event_json(const MonitorEvent& event) {
  const auto& raw = event.raw;
  json::Value value;
  switch (raw.kind) {
    case FramerEvent::FRAME:
      value.set("event", "frame");
      break;
    case FramerEvent::BAD_CHECKSUM:
      value.set("event", "bad_frame");
      break;
    case FramerEvent::SKIPPED:
      value.set("event", "skipped");
      break;
  }
  value.set("t", rounded(event.time));
  value.set("offset", raw.offset);
  value.set("bytes", hex_bytes(raw.bytes.data(), raw.bytes.size()));
  if (raw.kind == FramerEvent::BAD_CHECKSUM) {
    value.set("expected_checksum", static_cast<int>(checksum(raw.frame())));
  }
  if (event.decoded != nullptr) {
    value.set("address", static_cast<int>(event.decoded->address));
    value.set("command", decoded_json(*event.decoded));
  }
  if (event.camera != nullptr) {
    value.set("camera", camera_json(*event.camera));
  }
  return value;
}

json::Value summary_json(const Monitor& monitor) {
  json::Value value;
  value.set("event", "summary");
  json::Value frames = json::Object{};
  for (const auto& [address, count] : monitor.frames()) {
    frames.set(std::to_string(address), count);
  }
  value.set("frames", std::move(frames));
  value.set("bad_frames", monitor.bad_frames());
  value.set("skipped_bytes", monitor.skipped_bytes());
  json::Value cameras = json::Object{};
  for (const auto& [address, camera] : monitor.bus().cameras()) {
    cameras.set(std::to_string(address), camera_json(camera.state()));
  }
  value.set("cameras", std::move(cameras));
  return value;
}

std::string summary_text(const Monitor& monitor) {
  std::uint64_t total = 0;
  std::string per_address;
  for (const auto& [address, count] : monitor.frames()) {
    total += count;
    per_address += (per_address.empty() ? "" : ", ") + std::string("cam ") +
                   std::to_string(address) + ": " + std::to_string(count);
  }
  std::string text = "summary: " + std::to_string(total) + " frames";
  if (!per_address.empty()) {
    text += " (" + per_address + ")";
  }
  text += ", " + std::to_string(monitor.bad_frames()) + " bad frames, " +
          std::to_string(monitor.skipped_bytes()) + " bytes skipped\n";
  for (const auto& [address, camera] : monitor.bus().cameras()) {
    text += "  " + camera_line(address, camera.state()) + "\n";
  }
  return text;
}

}  // namespace pelco
