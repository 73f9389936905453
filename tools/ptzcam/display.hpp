// What ptzcam writes on standard output for each event, in the form the
// options ask for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pelco/event_json.hpp"
#include "pelco/monitor.hpp"
#include "ptzcam/options.hpp"
#include "ptzcam/output.hpp"

namespace ptzcam {

// What ptzcam prints for each event, in the form the options ask for.
class Display {
 public:
  Display(const Options& options, Output& output);

  // Where times count from, for --time wall.
  void set_wall_start(std::uint64_t wall_us);

  void event(const pelco::MonitorEvent& event);

  // Two frames found mixed together: a second master on the line. Shown
  // with the events (the JSON has the count in its summary).
  void interleaving(const pelco::Interleaving& found, double t);

  // Bytes as they arrived, for --hex: a line for each read from a live
  // line or each record of a recording (16 bytes at most a line).
  void bytes(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t);

  // A stream with no arrival times of its own: full lines of 16, each timed
  // by its last byte at `seconds_per_byte`.
  void stream_bytes(std::span<const std::uint8_t> bytes, double seconds_per_byte);
  void end_stream_bytes(double seconds_per_byte);

  void notice(const std::string& text);

  void listening(const std::string& path, const std::string& link);

  void summary(const pelco::Monitor& monitor);

 private:
  static bool use_color(Color color);

  [[nodiscard]] bool wanted(const pelco::MonitorEvent& event) const;

  // The time column and the two spaces after it, in the form --time asks.
  char* put_time(char* at, double t);

  static constexpr std::size_t HEX_PER_LINE = 16;

  void hex_line(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t);

  const Options& options_;
  Output& output_;
  bool color_;
  pelco::EventJsonWriter json_;
  std::string line_;  // scratch for the lines written in pieces
  std::vector<std::uint8_t> pending_hex_;
  std::uint64_t stream_offset_ = 0;
  double previous_ = 0.0;
  double wall_day_offset_ = 0.0;
};

}  // namespace ptzcam
