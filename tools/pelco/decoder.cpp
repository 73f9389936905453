#include "decoder.hpp"

#include <string_view>

#include "format.hpp"

namespace pelco {
namespace {

// Command 1.
constexpr std::uint8_t C1_FOCUS_NEAR = 0x01;
constexpr std::uint8_t C1_IRIS_OPEN = 0x02;
constexpr std::uint8_t C1_IRIS_CLOSE = 0x04;
constexpr std::uint8_t C1_CAMERA = 0x08;
constexpr std::uint8_t C1_AUTO_SCAN = 0x10;
constexpr std::uint8_t C1_RESERVED = 0x60;
constexpr std::uint8_t C1_SENSE = 0x80;
// Command 2.
constexpr std::uint8_t C2_EXTENDED = 0x01;
constexpr std::uint8_t C2_PAN_RIGHT = 0x02;
constexpr std::uint8_t C2_PAN_LEFT = 0x04;
constexpr std::uint8_t C2_TILT_UP = 0x08;
constexpr std::uint8_t C2_TILT_DOWN = 0x10;
constexpr std::uint8_t C2_ZOOM_TELE = 0x20;
constexpr std::uint8_t C2_ZOOM_WIDE = 0x40;
constexpr std::uint8_t C2_FOCUS_FAR = 0x80;

std::string hex(std::uint8_t value) {
  std::string text;
  append_hex_byte(text, value);
  return text;
}

// A pair of opposite bits: -1, 0, +1, or 0 with the conflict flag set.
int axis(bool minus, bool plus, bool& conflict) {
  conflict = minus && plus;
  if (conflict) {
    return 0;
  }
  return plus ? 1 : (minus ? -1 : 0);
}

// Words joined by ", ", built in place.
class Words {
 public:
  explicit Words(std::string& text) : text_(text) { text_.clear(); }
  std::string& next() {
    if (!text_.empty()) {
      text_ += ", ";
    }
    return text_;
  }
  void add(std::string_view word) { next() += word; }

 private:
  std::string& text_;
};

void decode_standard(Decoded& d) {
  const std::uint8_t c1 = d.bytes[2];
  const std::uint8_t c2 = d.bytes[3];
  Motion& m = d.motion;
  m.pan = axis((c2 & C2_PAN_LEFT) != 0, (c2 & C2_PAN_RIGHT) != 0, d.pan_conflict);
  m.tilt = axis((c2 & C2_TILT_DOWN) != 0, (c2 & C2_TILT_UP) != 0, d.tilt_conflict);
  m.zoom = axis((c2 & C2_ZOOM_WIDE) != 0, (c2 & C2_ZOOM_TELE) != 0, d.zoom_conflict);
  m.focus = axis((c1 & C1_FOCUS_NEAR) != 0, (c2 & C2_FOCUS_FAR) != 0, d.focus_conflict);
  m.iris = axis((c1 & C1_IRIS_CLOSE) != 0, (c1 & C1_IRIS_OPEN) != 0, d.iris_conflict);
  m.pan_speed = d.bytes[4];
  m.tilt_speed = d.bytes[5];
  d.sense = (c1 & C1_SENSE) != 0;
  // The sense bit says whether the camera and scan bits switch on or off.
  const Switch by_sense = d.sense ? Switch::ON : Switch::OFF;
  d.camera = (c1 & C1_CAMERA) != 0 ? by_sense : Switch::UNCHANGED;
  d.auto_scan = (c1 & C1_AUTO_SCAN) != 0 ? by_sense : Switch::UNCHANGED;
  d.reserved_bits = c1 & C1_RESERVED;

  Words words(d.text);
  const bool moves = m.pan != 0 || m.tilt != 0 || m.zoom != 0 || m.focus != 0 || m.iris != 0;
  if (!moves && d.camera == Switch::UNCHANGED && d.auto_scan == Switch::UNCHANGED) {
    // Nothing held: everything stops. The speed bytes are the keyboard's.
    std::string& stop = words.next();
    stop += "stop";
    if (m.pan_speed != 0 || m.tilt_speed != 0) {
      stop += " (speeds ";
      append_hex_byte(stop, m.pan_speed);
      stop += ' ';
      append_hex_byte(stop, m.tilt_speed);
      stop += ')';
    }
  }
  if (m.pan != 0) {
    std::string& pan = words.next();
    pan += "pan ";
    pan += pan_name(m.pan);
    pan += ' ';
    if (is_turbo(m.pan_speed)) {
      pan += "turbo";
    } else {
      append_hex_byte(pan, m.pan_speed);
    }
  }
  if (d.pan_conflict) {
    words.add("pan left and right (ignored)");
  }
  if (m.tilt != 0) {
    std::string& tilt = words.next();
    tilt += "tilt ";
    tilt += tilt_name(m.tilt);
    tilt += ' ';
    append_hex_byte(tilt, m.tilt_speed);
  }
  if (d.tilt_conflict) {
    words.add("tilt up and down (ignored)");
  }
  if (m.zoom != 0) {
    words.add(m.zoom > 0 ? "zoom tele" : "zoom wide");
  }
  if (d.zoom_conflict) {
    words.add("zoom tele and wide (ignored)");
  }
  if (m.focus != 0) {
    words.add(m.focus > 0 ? "focus far" : "focus near");
  }
  if (d.focus_conflict) {
    words.add("focus near and far (ignored)");
  }
  if (m.iris != 0) {
    words.add(m.iris > 0 ? "iris open" : "iris close");
  }
  if (d.iris_conflict) {
    words.add("iris open and close (ignored)");
  }
  if (d.camera != Switch::UNCHANGED) {
    words.add(d.camera == Switch::ON ? "camera on" : "camera off");
  }
  if (d.auto_scan != Switch::UNCHANGED) {
    words.add(d.auto_scan == Switch::ON ? "auto scan on" : "auto scan off");
  }
  if (d.sense && d.camera == Switch::UNCHANGED && d.auto_scan == Switch::UNCHANGED) {
    words.add("sense bit");
  }
  if (d.reserved_bits != 0) {
    std::string& reserved = words.next();
    reserved += "reserved bits ";
    append_hex_byte(reserved, d.reserved_bits);
  }
}

void decode_extended(Decoded& d) {
  d.ext_command = d.bytes[3];
  d.ext_data1 = d.bytes[4];
  d.ext_data2 = d.bytes[5];
  const std::string number = std::to_string(d.ext_data2);
  std::string text;
  bool data1_used = false;
  bool data2_used = true;
  switch (d.ext_command) {
    case EXT_SET_PRESET:
    case EXT_CLEAR_PRESET:
    case EXT_GO_TO_PRESET:
    case EXT_SET_AUX:
    case EXT_CLEAR_AUX:
    case EXT_ZONE_START:
    case EXT_ZONE_END:
    case EXT_ZONE_SCAN_ON:
    case EXT_ZONE_SCAN_OFF:
    case EXT_PATTERN_START:
    case EXT_PATTERN_STOP:
    case EXT_RUN_PATTERN:
    case EXT_ZOOM_SPEED:
    case EXT_FOCUS_SPEED:
    case EXT_ALARM_ACK:
    case EXT_AUTO_FOCUS:
    case EXT_AUTO_IRIS:
    case EXT_AGC:
    case EXT_BACKLIGHT:
    case EXT_AUTO_WHITE_BALANCE:
      text = std::string(extended_name(d.ext_command)) + " " + number;
      break;
    case EXT_WRITE_CHAR:
      text = "write character " + hex(d.ext_data2) + " at column " + std::to_string(d.ext_data1);
      data1_used = true;
      break;
    case EXT_REMOTE_RESET:
    case EXT_CLEAR_SCREEN:
    case EXT_RESET_DEFAULTS:
    case EXT_QUERY:
      text = extended_name(d.ext_command);
      data2_used = false;
      break;
    default:
      text = "extended command " + hex(d.ext_command) + " (data " + hex(d.ext_data1) + " " +
             hex(d.ext_data2) + ")";
      data1_used = true;
      break;
  }
  // Bytes the command leaves at zero are shown when they are not: a host
  // that puts a preset number in the wrong byte is seen here.
  if (d.bytes[2] != 0) {
    text += " (command 1 " + hex(d.bytes[2]) + ")";
  }
  if (!data1_used && d.ext_data1 != 0) {
    text += " (data 1 " + hex(d.ext_data1) + ")";
  }
  if (!data2_used && d.ext_data2 != 0) {
    text += " (data 2 " + hex(d.ext_data2) + ")";
  }
  d.text = std::move(text);
}

}  // namespace

Decoded decode(const FrameBytes& frame) {
  Decoded d;
  decode(frame, d);
  return d;
}

void decode(const FrameBytes& frame, Decoded& d) {
  std::string text = std::move(d.text);
  d = Decoded{};
  d.text = std::move(text);
  d.text.clear();
  d.bytes = frame;
  d.address = frame[1];
  d.extended = (frame[3] & C2_EXTENDED) != 0;
  if (d.extended) {
    decode_extended(d);
  } else {
    decode_standard(d);
  }
}

const char* extended_name(std::uint8_t command) {
  switch (command) {
    case EXT_SET_PRESET:
      return "set preset";
    case EXT_CLEAR_PRESET:
      return "clear preset";
    case EXT_GO_TO_PRESET:
      return "go to preset";
    case EXT_SET_AUX:
      return "set aux";
    case EXT_CLEAR_AUX:
      return "clear aux";
    case EXT_REMOTE_RESET:
      return "remote reset";
    case EXT_ZONE_START:
      return "zone start";
    case EXT_ZONE_END:
      return "zone end";
    case EXT_WRITE_CHAR:
      return "write character";
    case EXT_CLEAR_SCREEN:
      return "clear screen";
    case EXT_ALARM_ACK:
      return "alarm acknowledge";
    case EXT_ZONE_SCAN_ON:
      return "zone scan on";
    case EXT_ZONE_SCAN_OFF:
      return "zone scan off";
    case EXT_PATTERN_START:
      return "pattern start";
    case EXT_PATTERN_STOP:
      return "pattern stop";
    case EXT_RUN_PATTERN:
      return "run pattern";
    case EXT_ZOOM_SPEED:
      return "zoom speed";
    case EXT_FOCUS_SPEED:
      return "focus speed";
    case EXT_RESET_DEFAULTS:
      return "reset to defaults";
    case EXT_AUTO_FOCUS:
      return "auto focus";
    case EXT_AUTO_IRIS:
      return "auto iris";
    case EXT_AGC:
      return "auto gain";
    case EXT_BACKLIGHT:
      return "backlight compensation";
    case EXT_AUTO_WHITE_BALANCE:
      return "auto white balance";
    case EXT_QUERY:
      return "query";
    default:
      return "";
  }
}

bool is_turbo(std::uint8_t pan_speed) {
  return pan_speed == PAN_TURBO || pan_speed == PAN_TURBO_ALT;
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

const char* pan_name(int pan) { return pan < 0 ? "left" : (pan > 0 ? "right" : "none"); }
const char* tilt_name(int tilt) { return tilt < 0 ? "down" : (tilt > 0 ? "up" : "none"); }
const char* zoom_name(int zoom) { return zoom < 0 ? "wide" : (zoom > 0 ? "tele" : "none"); }
const char* focus_name(int focus) { return focus < 0 ? "near" : (focus > 0 ? "far" : "none"); }
const char* iris_name(int iris) { return iris < 0 ? "close" : (iris > 0 ? "open" : "none"); }

}  // namespace pelco
