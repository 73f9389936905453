#include "monitor_text.hpp"

#include <charconv>
#include <cmath>

#include "interleave.hpp"

namespace pelco {
namespace {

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
