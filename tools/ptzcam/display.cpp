#include "display.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include "format.hpp"
#include "json_tree.hpp"
#include "monitor_text.hpp"

namespace ptzcam {

void Display::set_wall_start(std::uint64_t wall_us) {
  const auto seconds = static_cast<std::time_t>(wall_us / 1000000U);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  wall_day_offset_ = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                     static_cast<double>(wall_us % 1000000U) / 1e6;
}

void Display::event(const pelco::MonitorEvent& event) {
  if (options_.quiet || options_.hex || !wanted(event)) {
    return;
  }
  std::string& out = output_.text();
  if (options_.json) {
    json_.append(out, event);
    output_.line_done();
    return;
  }
  const bool bad =
      event.raw.kind == pelco::FramerEvent::DAMAGED || event.raw.kind == pelco::FramerEvent::CUT;
  if (bad && color_) {
    out += "\033[31m";
  }
  append_time(event.time);
  pelco::append_event_text(out, event);
  if (bad && color_) {
    out += "\033[0m";
  }
  output_.line_done();
  if (options_.states && event.camera != nullptr) {
    out += "          ";
    pelco::append_camera_line(out, event.decoded->address, *event.camera);
    output_.line_done();
  }
}

void Display::interleaving(const pelco::Interleaving& found, double t) {
  if (options_.quiet || options_.hex || options_.json) {
    return;
  }
  if (options_.address && found.first[1] != *options_.address &&
      found.second[1] != *options_.address) {
    return;
  }
  std::string& out = output_.text();
  if (color_) {
    out += "\033[31m";
  }
  append_time(t);
  pelco::append_interleaving_text(out, found);
  if (color_) {
    out += "\033[0m";
  }
  output_.line_done();
}

void Display::bytes(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t) {
  if (!options_.hex || options_.quiet) {
    return;
  }
  for (std::size_t at = 0; at < bytes.size(); at += HEX_PER_LINE) {
    hex_line(bytes.subspan(at, std::min(HEX_PER_LINE, bytes.size() - at)), offset + at, t);
  }
}

void Display::stream_bytes(std::span<const std::uint8_t> bytes, double seconds_per_byte) {
  if (!options_.hex || options_.quiet) {
    return;
  }
  for (const std::uint8_t byte : bytes) {
    pending_hex_.push_back(byte);
    if (pending_hex_.size() == HEX_PER_LINE) {
      end_stream_bytes(seconds_per_byte);
    }
  }
}

void Display::end_stream_bytes(double seconds_per_byte) {
  if (!pending_hex_.empty()) {
    const std::uint64_t end = stream_offset_ + pending_hex_.size();
    hex_line(pending_hex_, stream_offset_, static_cast<double>(end) * seconds_per_byte);
    stream_offset_ = end;
    pending_hex_.clear();
  }
}

void Display::notice(const std::string& text) {
  if (!options_.json) {
    output_.text() += text;
    output_.line_done();
  }
}

void Display::listening(const std::string& path, const std::string& link) {
  if (options_.json) {
    const pelco::Json value{{"event", "listening"},
                            {"path", path},
                            {"link", link.empty() ? pelco::Json(nullptr) : pelco::Json(link)}};
    output_.text() += value.dump();
  } else {
    output_.text() += "ptzcam: camera line ready, host opens " + path +
                      (link.empty() ? "" : " (linked at " + link + ")");
  }
  output_.line_done();
  output_.flush();
}

void Display::summary(const pelco::Monitor& monitor) {
  if (options_.json) {
    output_.text() += pelco::summary_json(monitor).dump();
    output_.line_done();
  } else {
    output_.text() += pelco::summary_text(monitor);
  }
  output_.flush();
}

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
  if (raw.kind == pelco::FramerEvent::NOISE || raw.shown_count < 2) {
    return false;
  }
  return raw.shown[1] == *options_.address;
}

void Display::append_time(double t) {
  std::string& out = output_.text();
  switch (options_.time) {
    case TimeMode::START:
      pelco::append_seconds(out, t, 8);
      out += "  ";
      return;
    case TimeMode::DELTA: {
      std::array<char, pelco::NUMBER_ROOM + 1> delta{'+'};
      const auto length = static_cast<std::size_t>(
          pelco::put_milli(delta.data() + 1, t - previous_) - delta.data());
      out.append(length < 8 ? 8 - length : 0, ' ');
      out.append(delta.data(), length);
      out += "  ";
      previous_ = t;
      return;
    }
    case TimeMode::WALL: {
      // HH:MM:SS.mmm
      const auto ms = static_cast<long long>((wall_day_offset_ + t) * 1000.0) % (24LL * 3600000);
      std::array<char, 12> text{};
      char* at = pelco::put_zero_padded(text.data(), static_cast<std::uint64_t>(ms / 3600000), 2);
      *at++ = ':';
      at = pelco::put_zero_padded(at, static_cast<std::uint64_t>(ms / 60000 % 60), 2);
      *at++ = ':';
      at = pelco::put_zero_padded(at, static_cast<std::uint64_t>(ms / 1000 % 60), 2);
      *at++ = '.';
      pelco::put_zero_padded(at, static_cast<std::uint64_t>(ms % 1000), 3);
      out.append(text.data(), text.size());
      out += "  ";
      return;
    }
  }
}

void Display::hex_line(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t) {
  append_time(t);
  // The offset in eight hex digits (more when it needs them).
  std::array<char, pelco::NUMBER_ROOM> where{};
  output_.text().append(where.data(),
                        pelco::put_hex(where.data(), offset, 8, pelco::HexCase::LOWER));
  output_.text() += "  ";
  pelco::append_hex_bytes(output_.text(), bytes.data(), bytes.size());
  output_.line_done();
}

}  // namespace ptzcam
