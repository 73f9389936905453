/*
 * Writes monitor events, camera states and the closing summary as plain text. Event text is built
 * by put_event_text() through a raw pointer into a buffer that event_text_room() has sized
 * beforehand; append_event_text() and event_line() wrap that pair for callers with a string.
 * Camera lines are appended to a string piece by piece, with the Words helper placing the commas
 * in the motion part. summary_text() combines the monitor's counts, any interleaving warning and a
 * line for each camera on the bus.
 */
#include "pelco/monitor_text.hpp"

#include <array>

#include "pelco/format.hpp"
#include "pelco/interleave.hpp"

namespace pelco {
namespace {

// Words joined by ", ", appended to a line.
class Words {
 public:
  explicit Words(std::string& out) : out_(out) {}
  // Adds the separator for every word but the first and returns the string itself, so a caller can
  // go on appending to the same word through `out` until it calls next() again.
  std::string& next() {
    out_ += first_ ? "" : ", ";
    first_ = false;
    return out_;
  }
  [[nodiscard]] bool none() const { return first_; }

 private:
  std::string& out_;
  bool first_ = true;
};

void append_speed(std::string& out, std::uint8_t speed) {
  if (is_turbo(speed)) {
    out += "turbo";
  } else {
    append_hex_byte(out, speed);
  }
}

// Lists whatever is active in a fixed order: auto scan, pattern, pan, tilt, zoom, focus, iris. A
// direction of 0 means that axis is at rest and is left out; only pan and tilt carry a speed.
void append_motion_words(std::string& out, const CameraState& camera) {
  const Motion& m = camera.motion;
  Words words(out);
  if (camera.auto_scan) {
    words.next() += "auto scan";
  }
  if (camera.pattern) {
    words.next() += "pattern ";
    append_decimal(out, *camera.pattern);
  }
  if (m.pan != 0) {
    words.next() += "pan ";
    out += pan_name(m.pan);
    out += ' ';
    append_speed(out, m.pan_speed);
  }
  if (m.tilt != 0) {
    words.next() += "tilt ";
    out += tilt_name(m.tilt);
    out += ' ';
    append_speed(out, m.tilt_speed);
  }
  if (m.zoom != 0) {
    words.next() += "zoom ";
    out += zoom_name(m.zoom);
  }
  if (m.focus != 0) {
    words.next() += "focus ";
    out += focus_name(m.focus);
  }
  if (m.iris != 0) {
    words.next() += "iris ";
    out += iris_name(m.iris);
  }
  // Nothing was listed, so the line says so instead of ending in a bare comma from
  // append_camera_line().
  if (words.none()) {
    out += "still";
  }
}

}  // namespace

void append_seconds(std::string& out, double t, std::size_t width) { append_milli(out, t, width); }

// An upper bound, not the exact length. put_event_text() checks no limit as it writes, so any text
// added there has to fit in the fixed part or be counted here, as the camera's note is, since its
// length varies.
std::size_t event_text_room(const MonitorEvent& event) {
  // The kind column, 16 bytes in hex, the words about them.
  constexpr std::size_t FIXED = 128;
  std::size_t room = FIXED;
  if (event.decoded != nullptr) {
    room += DESCRIPTION_ROOM;
  }
  if (event.camera != nullptr) {
    room += event.camera->note.size();
  }
  return room;
}

char* put_event_text(char* at, const MonitorEvent& event) {
  const FramerEvent& raw = event.raw;
  switch (raw.kind) {
    // A FRAME event must carry `decoded`, which is read without a check; `camera` may be null, and
    // then the note is left out.
    case FramerEvent::FRAME: {
      // The address column is as wide as the widest address, so the bytes
      // always line up.
      const int address = event.decoded->address;
      // Five blanks are put down, then the number is written over them from the column's start and
      // padded again: address 1 gives "1" and four blanks, 255 gives "255" and two. With "cam "
      // that makes nine characters, the same as "damaged  ", "cut      " and "noise    ", so the
      // hex bytes start in one column for every kind.
      at = put(at, "cam ");
      at = put(at, "     ");
      char* const column = at - 5;
      at = put_decimal(column, address);
      while (at < column + 5) {
        *at++ = ' ';
      }
      at = put_hex_bytes(at, raw.frame_view());
      at = put(at, "  ");
      at = put_description(at, *event.decoded);
      if (event.camera != nullptr && !event.camera->note.empty()) {
        at = put(at, "  [");
        at = put(at, event.camera->note);
        *at++ = ']';
      }
      return at;
    }
    case FramerEvent::DAMAGED: {
      const FrameView frame = raw.frame_view();
      at = put(at, "damaged  ");
      at = put_hex_bytes(at, frame);
      at = put(at, "  bad checksum: ");
      // Byte 6 is the checksum as received; the sum after it is worked out afresh from the frame,
      // so the reader sees both values side by side.
      at = put_hex_byte(at, frame[6]);
      at = put(at, ", bytes 1 to 5 sum to ");
      return put_hex_byte(at, checksum(frame));
    }
    case FramerEvent::CUT:
      at = put(at, "cut      ");
      at = put_hex_bytes(at, raw.bytes());
      at = put(at, "  frame cut after ");
      at = put_decimal(at, static_cast<std::int64_t>(raw.length));
      at = raw.length == 1 ? put(at, " byte by ") : put(at, " bytes by ");
      return raw.cut_by_end ? put(at, "the end of the input") : put(at, "the next sync byte");
    case FramerEvent::NOISE:
      at = put(at, "noise    ");
      at = put_hex_bytes(at, raw.bytes());
      // The event keeps only the first shown_count bytes of a long run, while `length` counts them
      // all. The dots mark the difference, and the number after them is the full length.
      if (raw.length > raw.shown_count) {
        at = put(at, " ...");
      }
      at = put(at, "  ");
      at = put_decimal(at, static_cast<std::int64_t>(raw.length));
      return raw.length == 1 ? put(at, " byte outside any frame")
                             : put(at, " bytes outside any frame");
  }
  return at;
}

void append_event_text(std::string& out, const MonitorEvent& event) {
  // The string is made as large as the bound, written through its data pointer, then cut back to
  // the characters actually used.
  std::string line(event_text_room(event), '\0');
  line.resize(static_cast<std::size_t>(put_event_text(line.data(), event) - line.data()));
  out += line;
}

std::string event_line(const MonitorEvent& event) {
  std::string line;
  append_milli(line, event.time, 8);
  line += "  ";
  append_event_text(line, event);
  return line;
}

void append_camera_line(std::string& out, int address, const CameraState& camera) {
  const Position& p = camera.position;
  out += "cam ";
  append_decimal(out, address);
  out += ": pan ";
  append_tenths(out, p.pan);
  out += " tilt ";
  append_tenths(out, p.tilt);
  out += " zoom ";
  append_tenths(out, p.zoom);
  out += "% focus ";
  append_tenths(out, p.focus);
  out += "% iris ";
  append_tenths(out, p.iris);
  out += "%, ";
  append_motion_words(out, camera);
  if (!camera.power) {
    out += ", camera off";
  }
  if (!camera.presets.empty()) {
    out += ", presets";
    // Each preset reads number@pan/tilt, in the container's own order.
    for (const auto& [number, preset] : camera.presets) {
      out += ' ';
      append_decimal(out, number);
      out += '@';
      append_tenths(out, preset.pan);
      out += '/';
      append_tenths(out, preset.tilt);
    }
  }
  if (!camera.aux.empty()) {
    out += ", aux on";
    for (const int aux : camera.aux) {
      out += ' ';
      append_decimal(out, aux);
    }
  }
  if (camera.recording) {
    out += ", recording pattern ";
    append_decimal(out, *camera.recording);
  }
}

std::string camera_line(int address, const CameraState& camera) {
  std::string line;
  append_camera_line(line, address, camera);
  return line;
}

std::string summary_text(const Monitor& monitor) {
  const LineCounts& counts = monitor.counts();
  const auto count = [](std::string& out, std::uint64_t value) {
    append_decimal(out, static_cast<std::int64_t>(value));
  };
  std::string text = "summary: ";
  count(text, counts.total_frames());
  text += counts.total_frames() == 1 ? " frame" : " frames";
  const std::map<int, std::uint64_t> per_address = monitor.frames();
  // Opens the list before the first address and becomes a comma after it, as in "5 frames (cam 1:
  // 2, cam 7: 3)". With no good frames neither bracket is written.
  const char* between = " (";
  for (const auto& [address, frames] : per_address) {
    text += between;
    text += "cam ";
    append_decimal(text, address);
    text += ": ";
    count(text, frames);
    between = ", ";
  }
  if (!per_address.empty()) {
    text += ')';
  }
  text += ", ";
  count(text, counts.damaged_frames);
  text += " damaged (bad checksum), ";
  count(text, counts.cut_frames);
  text += " cut short, ";
  count(text, counts.noise_bytes);
  text += counts.noise_bytes == 1 ? " byte of noise in " : " bytes of noise in ";
  count(text, counts.noise_runs);
  text += counts.noise_runs == 1 ? " run, " : " runs, ";
  count(text, counts.interleaved_frames);
  text += " interleaved\n";
  const std::string warning = interleaving_warning(monitor.interleavings());
  if (!warning.empty()) {
    text += warning + "\n";
  }
  // Each camera line brings its own newline, so the text is complete as returned and the caller
  // adds none.
  for (const auto& [address, camera] : monitor.bus().cameras()) {
    text += "  ";
    append_camera_line(text, address, camera.state());
    text += '\n';
  }
  return text;
}

}  // namespace pelco
