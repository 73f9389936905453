// What ptzcam writes on standard output: large pieces when it is not a
// terminal, each event in the form the options ask for.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "monitor.hpp"
#include "options.hpp"

namespace ptzcam {

// Output is written out in pieces of about this size.
constexpr std::size_t OUTPUT_CHUNK = 1U << 16U;

// A failure to write standard output: reported as coreutils do.
struct OutputError {
  int error;
};

// Standard output, written in large pieces; a live line flushes after each
// read so a program reading the pipe sees each frame as it comes.
class Output {
 public:
  Output() { text_.reserve(OUTPUT_CHUNK * 2); }

  std::string& text() { return text_; }
  void line_done() {
    text_ += '\n';
    if (text_.size() >= OUTPUT_CHUNK) {
      write_out();
    }
  }
  void flush() {
    write_out();
    errno = 0;
    if (std::fflush(stdout) != 0) {
      throw OutputError{errno};
    }
  }

 private:
  void write_out() {
    if (text_.empty()) {
      return;
    }
    errno = 0;
    const std::size_t written = std::fwrite(text_.data(), 1, text_.size(), stdout);
    if (written != text_.size() || std::ferror(stdout) != 0) {
      throw OutputError{errno};
    }
    text_.clear();
  }

  std::string text_;
};

// What ptzcam prints for each event, in the form the options ask for.
class Display {
 public:
  Display(const Options& options, Output& output)
      : options_(options), output_(output), color_(use_color(options.color)) {}

  // Where times count from, for --time wall.
  void set_wall_start(std::uint64_t wall_us) {
    const auto seconds = static_cast<std::time_t>(wall_us / 1000000U);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    wall_day_offset_ = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                       static_cast<double>(wall_us % 1000000U) / 1e6;
  }

  void event(const pelco::MonitorEvent& event) {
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
      out += pelco::camera_line(event.decoded->address, *event.camera);
      output_.line_done();
    }
  }

  // Two frames found mixed together: a second master on the line. Shown
  // with the events (the JSON has the count in its summary).
  void interleaving(const pelco::Interleaving& found, double t) {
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

  // Bytes as they arrived, for --hex: a line for each read from a live
  // line or each record of a recording (16 bytes at most a line).
  void bytes(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t) {
    if (!options_.hex || options_.quiet) {
      return;
    }
    for (std::size_t at = 0; at < bytes.size(); at += HEX_PER_LINE) {
      hex_line(bytes.subspan(at, std::min(HEX_PER_LINE, bytes.size() - at)), offset + at, t);
    }
  }

  // A stream with no arrival times of its own: full lines of 16, each timed
  // by its last byte at `seconds_per_byte`.
  void stream_bytes(std::span<const std::uint8_t> bytes, double seconds_per_byte) {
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
  void end_stream_bytes(double seconds_per_byte) {
    if (!pending_hex_.empty()) {
      const std::uint64_t end = stream_offset_ + pending_hex_.size();
      hex_line(pending_hex_, stream_offset_, static_cast<double>(end) * seconds_per_byte);
      stream_offset_ = end;
      pending_hex_.clear();
    }
  }

  void notice(const std::string& text) {
    if (!options_.json) {
      output_.text() += text;
      output_.line_done();
    }
  }

  void listening(const std::string& path, const std::string& link) {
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

  void summary(const pelco::Monitor& monitor) {
    if (options_.json) {
      output_.text() += pelco::summary_json(monitor).dump();
      output_.line_done();
    } else {
      output_.text() += pelco::summary_text(monitor);
    }
    output_.flush();
  }

 private:
  static bool use_color(Color color) {
    if (color == Color::AUTO) {
      const char* const no_color = std::getenv("NO_COLOR");
      return ::isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || *no_color == '\0');
    }
    return color == Color::ALWAYS;
  }

  bool wanted(const pelco::MonitorEvent& event) const {
    if (!options_.address) {
      return true;
    }
    const pelco::FramerEvent& raw = event.raw;
    if (raw.kind == pelco::FramerEvent::NOISE || raw.shown_count < 2) {
      return false;
    }
    return raw.shown[1] == *options_.address;
  }

  void append_time(double t) {
    std::string& out = output_.text();
    switch (options_.time) {
      case TimeMode::START:
        pelco::append_seconds(out, t, 8);
        out += "  ";
        return;
      case TimeMode::DELTA: {
        std::string delta = "+";
        pelco::append_seconds(delta, t - previous_, 0);
        out.append(delta.size() < 8 ? 8 - delta.size() : 0, ' ');
        out += delta;
        out += "  ";
        previous_ = t;
        return;
      }
      case TimeMode::WALL: {
        // HH:MM:SS.mmm
        const auto ms = static_cast<long long>((wall_day_offset_ + t) * 1000.0) % (24LL * 3600000);
        const std::array<long long, 4> parts{ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                                             ms % 1000};
        std::array<char, 12> text{};
        for (std::size_t i = 0; i < 3; ++i) {
          text[3 * i] = static_cast<char>('0' + parts[i] / 10);
          text[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
          text[3 * i + 2] = i < 2 ? ':' : '.';
        }
        text[9] = static_cast<char>('0' + parts[3] / 100);
        text[10] = static_cast<char>('0' + parts[3] / 10 % 10);
        text[11] = static_cast<char>('0' + parts[3] % 10);
        out.append(text.data(), text.size());
        out += "  ";
        return;
      }
    }
  }

  static constexpr std::size_t HEX_PER_LINE = 16;

  void hex_line(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t) {
    append_time(t);
    // The offset in eight hex digits (more when it needs them).
    constexpr std::string_view DIGITS = "0123456789abcdef";
    std::array<char, 16> where{};
    std::size_t start = where.size();
    do {
      where[--start] = DIGITS[offset & 0xFU];
      offset >>= 4U;
    } while (offset != 0 || start > where.size() - 8);
    output_.text().append(where.data() + start, where.size() - start);
    output_.text() += "  ";
    pelco::append_hex_bytes(output_.text(), bytes.data(), bytes.size());
    output_.line_done();
  }

  const Options& options_;
  Output& output_;
  bool color_;
  pelco::EventJsonWriter json_;
  std::vector<std::uint8_t> pending_hex_;
  std::uint64_t stream_offset_ = 0;
  double previous_ = 0.0;
  double wall_day_offset_ = 0.0;
};

}  // namespace ptzcam
