// ptzd's command line: the line it owns, the cameras on it, where it
// listens and whom it lets in.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ptzd/camera_line.hpp"
#include "ptzd/ptz_spaces.hpp"
#include "ptzd/stream_source.hpp"

namespace ptzd {

constexpr std::string_view TOOL = "ptzd";

struct Options {
  std::string port;          // the serial device (or a pseudo-terminal)
  std::vector<int> cameras;  // addresses on the line, ascending
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;
  std::string users;                         // the users file, mode 0600
  std::string state_dir;                     // presets kept here when given
  std::map<int, StreamSource> streams;       // camera -> its stream
  std::map<int, StreamLogin> stream_logins;  // from --stream-credentials
  std::map<int, std::string> snapshots;      // camera -> snapshot URI
  // camera -> the preset numbers the dome already has (set at its menu or
  // by another controller), ascending
  std::map<int, std::vector<int>> dome_presets;
  bool discovery = true;
  std::chrono::milliseconds move_timeout{10000};
  std::string module;         // the module file; found beside ptzd when empty
  std::string name = "ptzd";  // the device's name for clients
  bool rs485 = false;         // the driver's RS-485 mode
  line::Rs485Delays rs485_delays;
  std::map<int, Lens> lenses;                         // from --fov
  std::map<int, vazedada::host::DomeSettings> domes;  // from --dome
  std::chrono::milliseconds position_poll{300};
  std::string tls_certificate;  // --tls-cert: HTTPS only, with this PEM certificate (and chain)
  std::string tls_key;          // --tls-key: its PEM key, unencrypted, mode 0600
  std::string add_user;         // --add-user: write this name into the users file and exit
};

// Parses the command line; a bad option ends the program with a one-line
// usage error (exit 2), --help and --version with exit 0.
Options parse_options(int argc, char** argv);

// "1-3", "1,2,5", "1-4,8": the addresses, ascending and unique. Throws
// std::invalid_argument naming what is wrong (an address outside 1 to 100,
// a duplicate, garbage).
std::vector<int> parse_camera_list(std::string_view text);

// "1-16", "1-8,20": a dome's preset numbers, 1 to 255 but the home
// position's, ascending and unique. Throws std::invalid_argument like
// parse_camera_list.
std::vector<int> parse_preset_list(std::string_view text);

// "60:3": horizontal degrees at wide and at tele. Throws
// std::invalid_argument naming what is wrong.
Lens parse_lens(std::string_view text);

// "wait=150,tilt=up,tele=16384,retry=5000": a dome's ways, from the kit's
// defaults. Throws std::invalid_argument naming what is wrong.
vazedada::host::DomeSettings parse_dome_settings(std::string_view text);

}  // namespace ptzd
