// ptzcam's command line: what it listens to or sends, and how it shows it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ptzcam {

constexpr std::string_view TOOL = "ptzcam";
constexpr unsigned DEFAULT_BAUD = 2400;

enum class TimeMode { START, DELTA, WALL };
enum class Color { AUTO, ALWAYS, NEVER };

struct Options {
  bool pty = false;
  std::string link;
  std::string device;
  std::optional<std::string> input;
  std::optional<std::string> record;
  std::optional<std::string> replay;
  double speed_up = 1.0;
  unsigned baud = DEFAULT_BAUD;
  bool json = false;
  bool json_full = false;  // every member of each command and the whole camera
  bool states = false;
  bool quiet = false;
  bool hex = false;
  std::optional<int> address;
  TimeMode time = TimeMode::START;
  Color color = Color::AUTO;
  bool answer = false;  // the simulated domes answer position queries
  std::set<int> mute;   // addresses that do not answer even so
  bool rs485 = false;   // the device's driver drives the line's direction
  // Where a dome is when ptzcam starts: pan degrees, tilt degrees below
  // level, zoom 0 (wide) to 1 (tele).
  struct Start {
    double pan = 0;
    double tilt_below = 0;
    double zoom = 0;
  };
  std::map<int, Start> starts;
};

// Parses the command line; a bad option ends the program with a one-line
// usage error (exit 2), --help and --version with exit 0.
Options parse_options(int argc, char** argv);

}  // namespace ptzcam
