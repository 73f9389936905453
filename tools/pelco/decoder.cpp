#include "pelco/decoder.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "pelco/format.hpp"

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

// A pair of opposite bits: -1, 0, +1, or 0 with the conflict flag set.
// Arithmetic, not branches: the bits of a busy line's frames are random.
constexpr int axis(bool minus, bool plus, bool& conflict) {
  conflict = minus && plus;
  return static_cast<int>(plus) - static_cast<int>(minus);
}

// Words joined by ", ", written at the caller's room (DESCRIPTION_ROOM).
class Words {
 public:
  explicit Words(char* at) : start_(at), at_(at) {}
  // The next word starts here.
  Words& next() {
    if (at_ != start_) {
      put(", ");
    }
    return *this;
  }
  void add(std::string_view word) { next().put(word); }
  Words& put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }
  Words& hex(std::uint8_t value) {
    at_ = put_hex_byte(at_, value);
    return *this;
  }
  Words& decimal(std::int64_t value) {
    at_ = put_decimal(at_, value);
    return *this;
  }
  [[nodiscard]] char* end() const { return at_; }

 private:
  char* start_;
  char* at_;
};

// What a standard command says, worked out for each value of command 1
// and of command 2 once: the decoder runs for every frame on the line.
// Focus takes a bit from each, so each table holds its own half of it.
// The directions are kept as wide as Motion's, so that they are copied
// as they are, without widening each one.
struct Command2Bits {
  int pan = 0;
  int tilt = 0;
  int zoom = 0;
  bool focus_far = false;
  bool pan_conflict = false;
  bool tilt_conflict = false;
  bool zoom_conflict = false;
};

struct Command1Bits {
  int iris = 0;
  bool focus_near = false;
  bool iris_conflict = false;
  // The sense bit and the two switches it turns.
  bool sense = false;
  Switch camera = Switch::UNCHANGED;
  Switch auto_scan = Switch::UNCHANGED;
  std::uint8_t reserved_bits = 0;
};

constexpr std::array<Command2Bits, 256> COMMAND_2_BITS = [] {
  std::array<Command2Bits, 256> table{};
  for (std::size_t value = 0; value < table.size(); ++value) {
    const auto c2 = static_cast<std::uint8_t>(value);
    Command2Bits& bits = table[value];
    bits.pan = axis((c2 & C2_PAN_LEFT) != 0, (c2 & C2_PAN_RIGHT) != 0, bits.pan_conflict);
    bits.tilt = axis((c2 & C2_TILT_DOWN) != 0, (c2 & C2_TILT_UP) != 0, bits.tilt_conflict);
    bits.zoom = axis((c2 & C2_ZOOM_WIDE) != 0, (c2 & C2_ZOOM_TELE) != 0, bits.zoom_conflict);
    bits.focus_far = (c2 & C2_FOCUS_FAR) != 0;
  }
  return table;
}();

constexpr std::array<Command1Bits, 256> COMMAND_1_BITS = [] {
  std::array<Command1Bits, 256> table{};
  for (std::size_t value = 0; value < table.size(); ++value) {
    const auto c1 = static_cast<std::uint8_t>(value);
    Command1Bits& bits = table[value];
    bits.iris = axis((c1 & C1_IRIS_CLOSE) != 0, (c1 & C1_IRIS_OPEN) != 0, bits.iris_conflict);
    bits.focus_near = (c1 & C1_FOCUS_NEAR) != 0;
    bits.sense = (c1 & C1_SENSE) != 0;
    // The sense bit says whether the camera and scan bits switch on or off.
    const Switch by_sense = bits.sense ? Switch::ON : Switch::OFF;
    bits.camera = (c1 & C1_CAMERA) != 0 ? by_sense : Switch::UNCHANGED;
    bits.auto_scan = (c1 & C1_AUTO_SCAN) != 0 ? by_sense : Switch::UNCHANGED;
    bits.reserved_bits = c1 & C1_RESERVED;
  }
  return table;
}();

void decode_standard(FrameView frame, Decoded& d) {
  // The frame's bytes read before any field is written: to the compiler a
  // byte written to `d` may be a byte of the frame. Read first, the two
  // speed bytes go out in one write, which the camera reads in one.
  const std::uint8_t c1 = frame[2];
  const std::uint8_t c2 = frame[3];
  const std::uint8_t pan_speed = frame[4];
  const std::uint8_t tilt_speed = frame[5];
  const Command1Bits& one = COMMAND_1_BITS[c1];
  const Command2Bits& two = COMMAND_2_BITS[c2];
  Motion& m = d.motion;
  m.pan = two.pan;
  m.tilt = two.tilt;
  m.zoom = two.zoom;
  m.focus = axis(one.focus_near, two.focus_far, d.focus_conflict);
  m.iris = one.iris;
  d.pan_conflict = two.pan_conflict;
  d.tilt_conflict = two.tilt_conflict;
  d.zoom_conflict = two.zoom_conflict;
  d.iris_conflict = one.iris_conflict;
  m.pan_speed = pan_speed;
  m.tilt_speed = tilt_speed;
  d.sense = one.sense;
  d.camera = one.camera;
  d.auto_scan = one.auto_scan;
  d.reserved_bits = one.reserved_bits;
}

char* describe_standard(char* at, const Decoded& d) {
  const Motion& m = d.motion;
  Words words(at);
  const bool moves = m.pan != 0 || m.tilt != 0 || m.zoom != 0 || m.focus != 0 || m.iris != 0;
  if (!moves && d.camera == Switch::UNCHANGED && d.auto_scan == Switch::UNCHANGED) {
    // Nothing held: everything stops. The speed bytes are the keyboard's.
    words.next().put("stop");
    if (m.pan_speed != 0 || m.tilt_speed != 0) {
      words.put(" (speeds ").hex(m.pan_speed).put(" ").hex(m.tilt_speed).put(")");
    }
  }
  if (m.pan != 0) {
    words.next().put(m.pan > 0 ? "pan right " : "pan left ");
    if (is_turbo(m.pan_speed)) {
      words.put("turbo");
    } else {
      words.hex(m.pan_speed);
    }
  }
  if (d.pan_conflict) {
    words.add("pan left and right (ignored)");
  }
  if (m.tilt != 0) {
    words.next().put(m.tilt > 0 ? "tilt up " : "tilt down ").hex(m.tilt_speed);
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
    words.next().put("reserved bits ").hex(d.reserved_bits);
  }
  return words.end();
}

// What an extended command does with its data bytes.
enum class ExtendedData : std::uint8_t {
  NUMBER,     // data 2 is a number (a preset, an aux, a setting); data 1 is zero
  CHARACTER,  // data 1 is a column, data 2 a character
  NONE,       // both are zero
  WORD,       // both are one number, data 1 the high byte (a position)
};

struct ExtendedCommand {
  std::uint8_t number;
  const char* name;
  ExtendedData data;
};

constexpr std::array<ExtendedCommand, 34> EXTENDED_COMMANDS{{
    {EXT_SET_PRESET, "set preset", ExtendedData::NUMBER},
    {EXT_CLEAR_PRESET, "clear preset", ExtendedData::NUMBER},
    {EXT_GO_TO_PRESET, "go to preset", ExtendedData::NUMBER},
    {EXT_SET_AUX, "set aux", ExtendedData::NUMBER},
    {EXT_CLEAR_AUX, "clear aux", ExtendedData::NUMBER},
    {EXT_REMOTE_RESET, "remote reset", ExtendedData::NONE},
    {EXT_ZONE_START, "zone start", ExtendedData::NUMBER},
    {EXT_ZONE_END, "zone end", ExtendedData::NUMBER},
    {EXT_WRITE_CHAR, "write character", ExtendedData::CHARACTER},
    {EXT_CLEAR_SCREEN, "clear screen", ExtendedData::NONE},
    {EXT_ALARM_ACK, "alarm acknowledge", ExtendedData::NUMBER},
    {EXT_ZONE_SCAN_ON, "zone scan on", ExtendedData::NUMBER},
    {EXT_ZONE_SCAN_OFF, "zone scan off", ExtendedData::NUMBER},
    {EXT_PATTERN_START, "pattern start", ExtendedData::NUMBER},
    {EXT_PATTERN_STOP, "pattern stop", ExtendedData::NUMBER},
    {EXT_RUN_PATTERN, "run pattern", ExtendedData::NUMBER},
    {EXT_ZOOM_SPEED, "zoom speed", ExtendedData::NUMBER},
    {EXT_FOCUS_SPEED, "focus speed", ExtendedData::NUMBER},
    {EXT_RESET_DEFAULTS, "reset to defaults", ExtendedData::NONE},
    {EXT_AUTO_FOCUS, "auto focus", ExtendedData::NUMBER},
    {EXT_AUTO_IRIS, "auto iris", ExtendedData::NUMBER},
    {EXT_AGC, "auto gain", ExtendedData::NUMBER},
    {EXT_BACKLIGHT, "backlight compensation", ExtendedData::NUMBER},
    {EXT_AUTO_WHITE_BALANCE, "auto white balance", ExtendedData::NUMBER},
    {EXT_QUERY, "query", ExtendedData::NONE},
    {EXT_SET_PAN_POSITION, "set pan position", ExtendedData::WORD},
    {EXT_SET_TILT_POSITION, "set tilt position", ExtendedData::WORD},
    {EXT_SET_ZOOM_POSITION, "set zoom position", ExtendedData::WORD},
    {EXT_QUERY_PAN, "query pan position", ExtendedData::NONE},
    {EXT_QUERY_TILT, "query tilt position", ExtendedData::NONE},
    {EXT_QUERY_ZOOM, "query zoom position", ExtendedData::NONE},
    {EXT_REPLY_PAN, "pan position reply", ExtendedData::WORD},
    {EXT_REPLY_TILT, "tilt position reply", ExtendedData::WORD},
    {EXT_REPLY_ZOOM, "zoom position reply", ExtendedData::WORD},
}};

// Command number to its row of the table, plus one (0: no such command).
constexpr std::array<std::uint8_t, 256> EXTENDED_ROW = [] {
  std::array<std::uint8_t, 256> rows{};
  for (std::size_t i = 0; i < EXTENDED_COMMANDS.size(); ++i) {
    rows[EXTENDED_COMMANDS[i].number] = static_cast<std::uint8_t>(i + 1);
  }
  return rows;
}();

const ExtendedCommand* find_extended(std::uint8_t number) {
  const std::uint8_t row = EXTENDED_ROW[number];
  return row == 0 ? nullptr : &EXTENDED_COMMANDS[row - 1U];
}

void decode_extended(FrameView frame, Decoded& d) {
  d.ext_command = frame[3];
  d.ext_data1 = frame[4];
  d.ext_data2 = frame[5];
}

char* describe_extended(char* at, const Decoded& d) {
  Words text(at);
  const ExtendedCommand* const command = find_extended(d.ext_command);
  const ExtendedData data = command == nullptr ? ExtendedData::CHARACTER : command->data;
  if (command == nullptr) {
    text.put("extended command ").hex(d.ext_command).put(" (data ").hex(d.ext_data1);
    text.put(" ").hex(d.ext_data2).put(")");
  } else if (data == ExtendedData::CHARACTER) {
    text.put("write character ").hex(d.ext_data2).put(" at column ").decimal(d.ext_data1);
  } else {
    text.put(command->name);
    if (data == ExtendedData::NUMBER) {
      text.put(" ").decimal(d.ext_data2);
    } else if (data == ExtendedData::WORD) {
      text.put(" ").decimal(extended_word(d));
    }
  }
  // Bytes the command leaves at zero are shown when they are not: a host
  // that puts a preset number in the wrong byte is seen here.
  const auto unexpected = [&text](std::string_view which, std::uint8_t value) {
    text.put(" (").put(which).put(" ").hex(value).put(")");
  };
  if (d.bytes[2] != 0) {
    unexpected("command 1", d.bytes[2]);
  }
  if (data != ExtendedData::CHARACTER && data != ExtendedData::WORD && d.ext_data1 != 0) {
    unexpected("data 1", d.ext_data1);
  }
  if (data == ExtendedData::NONE && d.ext_data2 != 0) {
    unexpected("data 2", d.ext_data2);
  }
  return text.end();
}

}  // namespace

Decoded decode(FrameView frame) {
  Decoded d;
  decode(frame, d);
  return d;
}

void decode(FrameView frame, Decoded& out) {
  out = Decoded{};
  // The fields are read from `frame`, not from the copy kept in `out`: a byte
  // read back from a copy just written waits on that write.
  std::memcpy(out.bytes.data(), frame.data(), FRAME_SIZE);
  out.address = frame[1];
  out.extended = (frame[3] & C2_EXTENDED) != 0;
  if (out.extended) {
    decode_extended(frame, out);
  } else {
    decode_standard(frame, out);
  }
}

char* put_description(char* at, const Decoded& decoded) {
  return decoded.extended ? describe_extended(at, decoded) : describe_standard(at, decoded);
}

std::string description(const Decoded& decoded) {
  std::array<char, DESCRIPTION_ROOM> text{};
  return {text.data(), put_description(text.data(), decoded)};
}

bool carries_word(std::uint8_t command) {
  const ExtendedCommand* const found = find_extended(command);
  return found != nullptr && found->data == ExtendedData::WORD;
}

const char* extended_name(std::uint8_t command) {
  const ExtendedCommand* const found = find_extended(command);
  return found == nullptr ? "" : found->name;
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
