/*
 * Formats everything ptzcam shows, choosing between text, JSON lines and hex dumps by the options.
 * Most lines follow one pattern: ask Output for room up to an upper bound, write through the
 * returned pointer, and give line_end() the place where writing stopped. event() and
 * interleaving() are silent in hex mode, where bytes() or stream_bytes() do the printing instead.
 * The delta time and the stream's pending bytes carry over from call to call, so lines must be
 * produced in stream order.
 */
#include "ptzcam/display.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "pelco/format.hpp"
#include "pelco/interleave.hpp"
#include "pelco/monitor_text.hpp"

namespace ptzcam {
namespace {

constexpr std::string_view RED = "\033[31m";
constexpr std::string_view PLAIN = "\033[0m";
// The time column: 8 wide, longer times push the line on.
constexpr std::size_t TIME_ROOM = 2 * pelco::NUMBER_ROOM;

}  // namespace

Display::Display(const Options& options, Output& output)
    : options_(options),
      output_(output),
      color_(use_color(options.color)),
      json_(options.json_full ? pelco::JsonDetail::FULL : pelco::JsonDetail::CHANGES) {}

void Display::set_wall_start(std::uint64_t wall_us) {
  const auto seconds = static_cast<std::time_t>(wall_us / 1000000U);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // Seconds since local midnight, with the microseconds put back that the division above dropped:
  // a start at 01:00:00.5 gives 3600.5. put_time() adds each event's time to this.
  wall_day_offset_ = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                     static_cast<double>(wall_us % 1000000U) / 1e6;
}

void Display::event(const pelco::MonitorEvent& event) {
  if (options_.quiet || options_.hex || !wanted(event)) {
    return;
  }
  if (options_.json) {
    char* const at = output_.room(json_.line_room(event));
    output_.line_end(json_.put_line(at, event));
    return;
  }
  // Only these two kinds are coloured; noise is printed plain.
  const bool bad =
      event.raw.kind == pelco::FramerEvent::DAMAGED || event.raw.kind == pelco::FramerEvent::CUT;
  const bool red = bad && color_;
  // Counts both colour codes whether or not they are used, which keeps the bound simple and never
  // too small.
  char* at = output_.room(RED.size() + TIME_ROOM + pelco::event_text_room(event) + PLAIN.size());
  if (red) {
    at = pelco::put(at, RED);
  }
  at = put_time(at, event.time);
  at = pelco::put_event_text(at, event);
  if (red) {
    at = pelco::put(at, PLAIN);
  }
  output_.line_end(at);
  if (options_.states && event.camera != nullptr) {
    // Ten blanks stand in for the eight-wide time column and the two spaces after it.
    line_.assign("          ");
    pelco::append_camera_line(line_, event.decoded->address, *event.camera);
    output_.append(line_);
    output_.line_done();
  }
}

void Display::interleaving(const pelco::Interleaving& found, double t) {
  if (options_.quiet || options_.hex || options_.json) {
    return;
  }
  // Byte 1 is the address, and a match in either of the two mixed frames is enough to show the
  // line.
  if (options_.address && found.first[1] != *options_.address &&
      found.second[1] != *options_.address) {
    return;
  }
  line_.clear();
  pelco::append_interleaving_text(line_, found);
  char* at = output_.room(RED.size() + TIME_ROOM + line_.size() + PLAIN.size());
  if (color_) {
    at = pelco::put(at, RED);
  }
  at = put_time(at, t);
  at = pelco::put(at, line_);
  if (color_) {
    at = pelco::put(at, PLAIN);
  }
  output_.line_end(at);
}

void Display::bytes(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t) {
  if (!options_.hex || options_.quiet) {
    return;
  }
  // All lines of one call share its time, and only the offset moves on: 40 bytes at offset 100
  // become lines of 16, 16 and 8 at 100, 116 and 132.
  for (std::size_t at = 0; at < bytes.size(); at += HEX_PER_LINE) {
    hex_line(bytes.subspan(at, std::min(HEX_PER_LINE, bytes.size() - at)), offset + at, t);
  }
}

void Display::stream_bytes(std::span<const std::uint8_t> bytes, double seconds_per_byte) {
  if (!options_.hex || options_.quiet) {
    return;
  }
  // Bytes wait in pending_hex_ between calls, so the lines do not depend on how the input was
  // split into reads. The caller has to finish with end_stream_bytes(), or a last line of fewer
  // than 16 bytes is not printed.
  for (const std::uint8_t byte : bytes) {
    pending_hex_.push_back(byte);
    if (pending_hex_.size() == HEX_PER_LINE) {
      end_stream_bytes(seconds_per_byte);
    }
  }
}

void Display::end_stream_bytes(double seconds_per_byte) {
  if (!pending_hex_.empty()) {
    // The end offset gives the arrival time of the last byte: at 0.001 s a byte the first full
    // line is timed at 0.016. With nothing pending the call does nothing.
    const std::uint64_t end = stream_offset_ + pending_hex_.size();
    hex_line(pending_hex_, stream_offset_, static_cast<double>(end) * seconds_per_byte);
    stream_offset_ = end;
    pending_hex_.clear();
  }
}

void Display::notice(const std::string& text) {
  // Left out in JSON mode, so that free text does not land among the JSON lines.
  if (!options_.json) {
    output_.append(text);
    output_.line_done();
  }
}

void Display::listening(const std::string& path, const std::string& link) {
  if (options_.json) {
    output_.append(pelco::listening_json(path, link));
  } else {
    output_.append("ptzcam: camera line ready, host opens " + path +
                   (link.empty() ? "" : " (linked at " + link + ")"));
  }
  output_.line_done();
  // Flushed at once, so a program waiting for this line learns the path before any traffic
  // arrives.
  output_.flush();
}

void Display::summary(const pelco::Monitor& monitor) {
  if (options_.json) {
    // The JSON summary needs its line ended here; the text form already ends with a newline.
    output_.append(json_.summary(monitor));
    output_.line_done();
  } else {
    output_.append(pelco::summary_text(monitor));
  }
  output_.flush();
}

// AUTO colours only a terminal, and not if NO_COLOR is set to anything but an empty string. ALWAYS
// looks at neither.
bool Display::use_color(Color color) {
  if (color == Color::AUTO) {
    const char* const no_color = std::getenv("NO_COLOR");
    return ::isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || *no_color == '\0');
  }
  return color == Color::ALWAYS;
}

bool Display::wanted(const pelco::MonitorEvent& event) const {
  if (!options_.address) {
    return true;
  }
  const pelco::FramerEvent& raw = event.raw;
  // Noise has no address, and a frame cut after its sync byte has not reached one yet, so both are
  // hidden once an address is asked for.
  if (raw.kind == pelco::FramerEvent::NOISE || raw.shown_count < 2) {
    return false;
  }
  return raw.shown[1] == *options_.address;
}

char* Display::put_time(char* at, double t) {
  constexpr std::size_t WIDTH = 8;
  switch (options_.time) {
    case TimeMode::START: {
      // Right-aligned: written at the column's start, moved right if short.
      char* const end = pelco::put_milli(at, t);
      const auto length = static_cast<std::size_t>(end - at);
      if (length >= WIDTH) {
        return pelco::put(end, "  ");
      }
      // The two ranges can overlap, hence memmove: "1.250" has 5 characters and moves right by 3.
      std::memmove(at + (WIDTH - length), at, length);
      std::memset(at, ' ', WIDTH - length);
      return pelco::put(at + WIDTH, "  ");
    }
    case TimeMode::DELTA: {
      std::array<char, pelco::NUMBER_ROOM + 1> delta{'+'};
      const auto length = static_cast<std::size_t>(
          pelco::put_milli(delta.data() + 1, t - previous_) - delta.data());
      // Moves on only when a line is actually written, so the delta is from the last line shown,
      // not from a filtered event. It also means one call per line; the first delta counts from 0.
      previous_ = t;
      for (std::size_t i = length; i < WIDTH; ++i) {
        *at++ = ' ';
      }
      at = pelco::put(at, std::string_view(delta.data(), length));
      return pelco::put(at, "  ");
    }
    // The remainder by a day wraps at midnight: an offset of 86399.5 plus 1 s gives 500 ms, shown
    // as 00:00:00.500.
    case TimeMode::WALL: {
      // HH:MM:SS.mmm
      const auto ms = static_cast<long long>((wall_day_offset_ + t) * 1000.0) % (24LL * 3600000);
      at = pelco::put_zero_padded(at, static_cast<std::uint64_t>(ms / 3600000), 2);
      *at++ = ':';
      at = pelco::put_zero_padded(at, static_cast<std::uint64_t>(ms / 60000 % 60), 2);
      *at++ = ':';
      at = pelco::put_zero_padded(at, static_cast<std::uint64_t>(ms / 1000 % 60), 2);
      *at++ = '.';
      at = pelco::put_zero_padded(at, static_cast<std::uint64_t>(ms % 1000), 3);
      return pelco::put(at, "  ");
    }
  }
  return at;
}

void Display::hex_line(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t) {
  // Room for the time, the offset, two spaces and up to three characters a byte.
  char* at = output_.room(TIME_ROOM + pelco::NUMBER_ROOM + 2 + 3 * bytes.size());
  at = put_time(at, t);
  // The offset in eight hex digits (more when it needs them).
  at = pelco::put_hex(at, offset, 8, pelco::HexCase::LOWER);
  at = pelco::put(at, "  ");
  at = pelco::put_hex_bytes(at, bytes);
  output_.line_end(at);
}

}  // namespace ptzcam
