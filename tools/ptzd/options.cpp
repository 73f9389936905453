/*
 * Turns argv into one filled Options, or ends the program with a usage error. parse_options hands
 * its option tables and a callback to cli::parse_command_line; the callback stores plain values
 * itself and passes structured ones to the helpers above it, which write into the same Options.
 * Options tied to one camera arrive as N=VALUE, are split at the first '=' and land in maps keyed
 * by camera address. Checks that need more than one option wait until the whole command line is
 * read, so options may come in any order. The camera list has to stay sorted, since those checks
 * search it by bisection.
 */
#include "ptzd/options.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "cli/cli.hpp"
#include "cli/getopt_driver.hpp"
#include "cli/number_list.hpp"
#include "host/addresses.hpp"
#include "ptzd/state_store.hpp"

namespace ptzd {
namespace {

// Codes for the options without a short letter. They begin at 256, above any one-character code,
// so the switch in parse_options can tell them from 'p', 'c', 'l' and 'u'. A new code needs an
// entry in longs and a case in that switch; without the case the option falls to the default
// branch and is ignored.
enum LongOnly : int {
  OPT_STREAM = 256,
  OPT_SNAPSHOT,
  OPT_NO_DISCOVERY,
  OPT_MOVE_TIMEOUT,
  OPT_MODULE,
  OPT_STATE_DIR,
  OPT_NAME,
  OPT_PRESETS,
  OPT_STREAM_CREDENTIALS,
  OPT_RS485,
  OPT_FOV,
  OPT_DOME,
  OPT_POSITION_POLL,
  OPT_TLS_CERT,
  OPT_TLS_KEY,
  OPT_ADD_USER,
};

// The camera N of "N=...", when N is an address the module drives.
std::optional<long> camera_before(const std::string& text, std::size_t equals) {
  // Without this test substr(0, npos) would take the whole text, and a bare "3" would pass for
  // camera 3.
  if (equals == std::string::npos) {
    return std::nullopt;
  }
  return cli::parse_integer(std::string_view(text).substr(0, equals), vazedada::host::FIRST_ADDRESS,
                            vazedada::host::LAST_ADDRESS);
}

void print_usage() {
  std::cout
      << "Usage: ptzd --port TTY --cameras LIST --users FILE [OPTION]...\n"
         "Owns one camera line and lets ONVIF clients, a JSON API and a web keypad\n"
         "drive the cameras on it. Runs in the foreground and logs to standard error.\n"
         "\n"
         "  -p, --port TTY          the serial line (or a pseudo-terminal) the cameras are on\n"
         "  -c, --cameras LIST      camera addresses on the line: 1-8, 1,2,5 (1 to 100)\n"
         "  -l, --listen HOST:PORT  where to serve HTTP (default 127.0.0.1:8080)\n"
         "  -u, --users FILE        name:password lines, mode 0600 (no wider)\n"
         "      --state-dir DIR     keep preset names here, across restarts\n"
         "      --stream N=URI[,WIDTHxHEIGHT,ENCODING]\n"
         "                          camera N's video stream (ENCODING h264, h265 or jpeg)\n"
         "      --stream-credentials FILE\n"
         "                          N:user:password lines, mode 0600, put into camera N's\n"
         "                          stream URI for clients (never on the command line)\n"
         "      --snapshot N=URI    camera N's still picture, for clients that ask for it\n"
         "      --presets N=LIST    presets camera N already has (1-16), offered by number\n"
         "      --move-timeout SEC  a move stops by itself after this (default 10)\n"
         "      --fov N=WIDE:TELE   camera N's horizontal field of view, degrees at\n"
         "                          wide and tele (default 60:3), for picture moves\n"
         "      --dome N=SETTINGS   how camera N's dome answers, comma-separated:\n"
         "                          wait=MS for a reply (default 100), retry=MS\n"
         "                          before a mute dome is asked again (10000),\n"
         "                          tilt=up when it counts tilt up from level,\n"
         "                          tele=WORD its zoom word at tele (65535)\n"
         "      --position-poll MS  ask a dome where it is at most this often\n"
         "                          (default 300)\n"
         "      --rs485[=BEFORE:AFTER]\n"
         "                          the driver's RS-485 mode: RTS up while sending, held\n"
         "                          BEFORE and AFTER milliseconds around a frame\n"
         "      --tls-cert FILE     serve HTTPS only (TLS 1.2 and later), with this PEM\n"
         "                          certificate\n"
         "      --tls-key FILE      the certificate's PEM key, unencrypted, mode 0600\n"
         "      --add-user NAME     add NAME to --users FILE, or give it a new password,\n"
         "                          and exit (asked twice on a terminal, else one line\n"
         "                          of standard input)\n"
         "      --no-discovery      do not answer WS-Discovery probes\n"
         "      --module FILE       the camera control module (default: vazedada.so beside\n"
         "                          ptzd, then in the library directory of its installation)\n"
         "      --name NAME         the device name clients show (default ptzd)\n"
         "  -h, --help              show this help and exit\n"
         "  -V, --version           show the version and exit\n"
         "\n"
         "Exit status: 0 after SIGTERM or SIGINT (every moved camera stopped),\n"
         "1 when the line or the listening socket cannot be had, 2 for a bad option\n"
         "or configuration (the users file, the state directory, the certificate),\n"
         "which a restart does not mend.\n";
}

// Splits at the last colon, so an IPv6 host keeps its own: "[::1]:8080" gives "[::1]" and 8080,
// and the brackets then come off to leave "::1". Options is written only once both halves have
// passed.
void split_listen(const std::string& text, Options& options) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    cli::usage_error(TOOL, "--listen takes HOST:PORT, not '" + text + "'");
  }
  const auto port = cli::parse_integer(std::string_view(text).substr(colon + 1), 0, 65535);
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // Tested after the brackets are removed, so "[]:80" is refused like ":80". Port 0 is within the
  // accepted range.
  if (!port || host.empty()) {
    cli::usage_error(TOOL, "--listen takes HOST:PORT, not '" + text + "'");
  }
  options.listen_host = host;
  options.listen_port = static_cast<int>(*port);
}

// --snapshot: N=URI, one per camera.
void add_uri(const char* option, const std::string& text, std::map<int, std::string>& uris) {
  // The first '=' ends the camera number; later ones, as in a URI's query, stay part of the URI.
  const auto equals = text.find('=');
  const auto camera = camera_before(text, equals);
  // The order matters: with no '=' in the text, camera is empty and the test stops there, before
  // equals + 1 wraps round to 0. The second half refuses an empty value: in "3=" equals is 1 and
  // the size is 2.
  if (!camera || equals + 1 >= text.size()) {
    cli::usage_error(TOOL, std::string(option) + " takes N=URI, not '" + text + "'");
  }
  // The URI is kept as typed. A second option for the same camera replaces the first.
  uris[static_cast<int>(*camera)] = text.substr(equals + 1);
}

// Checks the N= part here and leaves the rest to parse_stream_source, whose std::invalid_argument
// becomes a usage error. Whether N is on the line is not known yet; parse_options checks that at
// the end.
void add_stream(const std::string& text, Options& options) {
  const auto equals = text.find('=');
  const auto camera = camera_before(text, equals);
  if (!camera || equals + 1 >= text.size()) {
    cli::usage_error(TOOL, "--stream takes N=URI[,WIDTHxHEIGHT,ENCODING], not '" + text + "'");
  }
  try {
    options.streams[static_cast<int>(*camera)] = parse_stream_source(text.substr(equals + 1));
  } catch (const std::invalid_argument& error) {
    cli::usage_error(TOOL, std::string("--stream: ") + error.what());
  }
}

// "1=1-16" stores the numbers 1 to 16 under camera 1. Giving the option again for a camera
// replaces its list; the two are not merged.
void add_dome_presets(const std::string& text, Options& options) {
  const auto equals = text.find('=');
  const auto camera = camera_before(text, equals);
  if (!camera || equals + 1 >= text.size()) {
    cli::usage_error(TOOL, "--presets takes N=LIST (1=1-16), not '" + text + "'");
  }
  try {
    options.dome_presets[static_cast<int>(*camera)] = parse_preset_list(text.substr(equals + 1));
  } catch (const std::invalid_argument& error) {
    cli::usage_error(TOOL, std::string("--presets: ") + error.what());
  }
}

// A list of `kind` (cli::parse_number_list), ascending.
std::vector<int> ascending_list(std::string_view text, const cli::NumberKind& kind) {
  auto list = cli::parse_number_list(text, kind);
  if (!list) {
    // Thrown, not reported here, because the caller knows which option the list came from and puts
    // its name before the message.
    throw std::invalid_argument(list.error);
  }
  // Callers depend on this order: parse_preset_list and the camera checks in parse_options use
  // std::binary_search, which gives wrong answers on an unsorted list.
  std::sort(list.value->begin(), list.value->end());
  return std::move(*list.value);
}

// Reads a decimal number of seconds, so "2.5" gives 2500 ms. A bad value ends the program through
// usage_error; unlike the list parsers, nothing is thrown to the caller.
std::chrono::milliseconds parse_seconds(const std::string& text) {
  std::size_t used = 0;
  double seconds = 0;
  try {
    seconds = std::stod(text, &used);
  } catch (const std::exception&) {
    // seconds is still 0 after a throw, so even an empty text, whose size equals this 0, fails the
    // range test below.
    used = 0;
  }
  // used must reach the end of the text, which refuses "10s". The range is written as a negated
  // "inside" test so that NaN, which std::stod accepts, is refused too: each comparison with it is
  // false.
  if (used != text.size() || !(seconds >= 0.1 && seconds <= 3600)) {
    cli::usage_error(TOOL, "--move-timeout takes 0.1 to 3600 seconds, not '" + text + "'");
  }
  // Rounded to the nearest millisecond, not cut: 1.2346 seconds becomes 1235 ms.
  return std::chrono::milliseconds(std::lround(seconds * 1000));
}

// --fov, --dome: N=VALUE, one per camera, VALUE read by `parse`.
template <typename Value, typename Parse>
void per_camera(const char* option, const char* form, const std::string& text,
                std::map<int, Value>& values, Parse parse) {
  const auto equals = text.find('=');
  const auto camera = camera_before(text, equals);
  if (!camera || equals + 1 >= text.size()) {
    cli::usage_error(TOOL, std::string(option) + " takes " + form + ", not '" + text + "'");
  }
  try {
    // parse gets a view into text and reports a bad value by throwing std::invalid_argument; other
    // exception types pass through this function. A repeated option for one camera keeps the last
    // value.
    values[static_cast<int>(*camera)] = parse(std::string_view(text).substr(equals + 1));
  } catch (const std::invalid_argument& error) {
    cli::usage_error(TOOL, std::string(option) + ": " + error.what());
  }
}

// Both halves are required: "2:5" gives 2 ms before and 5 ms after, while "2" alone is refused.
// Leaving the delays out altogether is done with a plain --rs485, which does not come here.
line::Rs485Delays parse_rs485_delays(const std::string& text) {
  const auto colon = text.find(':');
  const auto before = cli::parse_integer(std::string_view(text).substr(0, colon), 0, 1000);
  // With no colon the first half above has read the whole text, so the second must be set empty
  // here: colon + 1 would wrap to 0 and read the same number again, taking "5" for "5:5".
  const auto after = colon == std::string::npos
                         ? std::nullopt
                         : cli::parse_integer(std::string_view(text).substr(colon + 1), 0, 1000);
  if (!before || !after) {
    cli::usage_error(TOOL,
                     "--rs485 takes BEFORE:AFTER milliseconds (0 to 1000), not '" + text + "'");
  }
  return {static_cast<unsigned>(*before), static_cast<unsigned>(*after)};
}

}  // namespace

// The address range and the wording of errors come from cli::CAMERA_ADDRESSES. The ascending
// result is what lets parse_options search options.cameras by bisection.
std::vector<int> parse_camera_list(std::string_view text) {
  return ascending_list(text, cli::CAMERA_ADDRESSES);
}

std::vector<int> parse_preset_list(std::string_view text) {
  constexpr cli::NumberKind PRESETS{"preset", "preset numbers", 1, 255};
  auto numbers = ascending_list(text, PRESETS);
  // The range 1 to 255 alone does not keep the home position out, so it is looked for by itself. A
  // range that merely spans it is refused as a whole; the number is not dropped silently.
  if (std::binary_search(numbers.begin(), numbers.end(), HOME_PRESET)) {
    throw std::invalid_argument("preset " + std::to_string(HOME_PRESET) +
                                " is the home position, not one of the dome's");
  }
  return numbers;
}

// Works in two passes: the callback checks each value on its own as it is read, then the code
// after it checks what is required and how the options fit together. It relies on cli::usage_error
// not returning, since values such as *ms are used straight after a failed test would have called
// it.
Options parse_options(int argc, char** argv) {
  static const std::array longs{
      option{"port", required_argument, nullptr, 'p'},
      option{"cameras", required_argument, nullptr, 'c'},
      option{"listen", required_argument, nullptr, 'l'},
      option{"users", required_argument, nullptr, 'u'},
      option{"state-dir", required_argument, nullptr, OPT_STATE_DIR},
      option{"stream", required_argument, nullptr, OPT_STREAM},
      option{"snapshot", required_argument, nullptr, OPT_SNAPSHOT},
      option{"move-timeout", required_argument, nullptr, OPT_MOVE_TIMEOUT},
      option{"no-discovery", no_argument, nullptr, OPT_NO_DISCOVERY},
      option{"module", required_argument, nullptr, OPT_MODULE},
      option{"name", required_argument, nullptr, OPT_NAME},
      option{"presets", required_argument, nullptr, OPT_PRESETS},
      option{"stream-credentials", required_argument, nullptr, OPT_STREAM_CREDENTIALS},
      option{"rs485", optional_argument, nullptr, OPT_RS485},
      option{"fov", required_argument, nullptr, OPT_FOV},
      option{"dome", required_argument, nullptr, OPT_DOME},
      option{"position-poll", required_argument, nullptr, OPT_POSITION_POLL},
      option{"tls-cert", required_argument, nullptr, OPT_TLS_CERT},
      option{"tls-key", required_argument, nullptr, OPT_TLS_KEY},
      option{"add-user", required_argument, nullptr, OPT_ADD_USER},
  };
  Options options;
  // Only the file's path is kept while parsing. The file is read after the loop, when the streams
  // its logins belong to are known.
  std::string credentials;
  const cli::CommandLine command_line{TOOL, "p:c:l:u:", longs, print_usage};
  cli::parse_command_line(command_line, argc, argv, [&](int opt, const char* value) {
    switch (opt) {
      case 'p':
        options.port = value;
        break;
      case 'c':
        try {
          options.cameras = parse_camera_list(value);
        } catch (const std::invalid_argument& error) {
          cli::usage_error(TOOL, std::string("--cameras: ") + error.what());
        }
        break;
      case 'l':
        split_listen(value, options);
        break;
      case 'u':
        options.users = value;
        break;
      case OPT_STATE_DIR:
        options.state_dir = value;
        break;
      case OPT_STREAM:
        add_stream(value, options);
        break;
      case OPT_SNAPSHOT:
        add_uri("--snapshot", value, options.snapshots);
        break;
      case OPT_MOVE_TIMEOUT:
        options.move_timeout = parse_seconds(value);
        break;
      case OPT_NO_DISCOVERY:
        options.discovery = false;
        break;
      case OPT_MODULE:
        options.module = value;
        break;
      case OPT_NAME:
        options.name = value;
        break;
      case OPT_STREAM_CREDENTIALS:
        credentials = value;
        break;
      case OPT_PRESETS:
        add_dome_presets(value, options);
        break;
      case OPT_RS485:
        options.rs485 = true;
        // The argument is optional, and getopt takes one for a long option only when it is joined
        // by '=': --rs485=2:5 has a value, a plain --rs485 has a null one and keeps the default
        // delays.
        if (value != nullptr) {
          options.rs485_delays = parse_rs485_delays(value);
        }
        break;
      case OPT_TLS_CERT:
        options.tls_certificate = value;
        break;
      case OPT_TLS_KEY:
        options.tls_key = value;
        break;
      case OPT_ADD_USER:
        options.add_user = value;
        break;
      case OPT_FOV:
        per_camera("--fov", "N=WIDE:TELE", value, options.lenses, parse_lens);
        break;
      case OPT_DOME:
        per_camera("--dome", "N=SETTINGS", value, options.domes, parse_dome_settings);
        break;
      case OPT_POSITION_POLL: {
        // The value is not null here, as the table marks the option required_argument. The lower
        // bound of 50 ms limits how often a dome can be asked.
        const auto ms = cli::parse_integer(value, 50, 60000);
        if (!ms) {
          cli::usage_error(
              TOOL, std::string("--position-poll takes 50 to 60000 ms, not '") + value + "'");
        }
        options.position_poll = std::chrono::milliseconds(*ms);
        break;
      }
      default:
        break;
    }
  });
  // Adding a user needs only the users file, so this returns before --port and --cameras are
  // demanded and before the credentials file is opened. Options given beside it have still had
  // their own values checked above.
  if (!options.add_user.empty()) {
    if (options.users.empty()) {
      cli::usage_error(TOOL, "--add-user needs --users FILE");
    }
    return options;
  }
  if (options.port.empty()) {
    cli::usage_error(TOOL, "--port is required");
  }
  if (options.cameras.empty()) {
    cli::usage_error(TOOL, "--cameras is required");
  }
  if (options.users.empty()) {
    cli::usage_error(TOOL, "--users is required (passwords are never taken from the command line)");
  }
  // Ends the program when a per-camera option names an address that --cameras does not list: with
  // --cameras 1,2 a --stream for camera 3 is an error, not an entry nobody reads. The search needs
  // options.cameras in ascending order.
  auto not_a_camera = [&](const char* option, int camera) {
    if (!std::binary_search(options.cameras.begin(), options.cameras.end(), camera)) {
      cli::usage_error(TOOL, std::string(option) + " names camera " + std::to_string(camera) +
                                 ", which is not in --cameras");
    }
  };
  for (const auto& [camera, stream] : options.streams) {
    not_a_camera("--stream", camera);
  }
  for (const auto& [camera, uri] : options.snapshots) {
    not_a_camera("--snapshot", camera);
  }
  if (!credentials.empty()) {
    try {
      options.stream_logins = load_stream_logins(credentials);
    } catch (const std::invalid_argument& error) {
      cli::usage_error(TOOL, std::string("--stream-credentials: ") + error.what());
    }
    // A login is matched against the streams, not the camera list. The streams were checked
    // against --cameras above, so a login that passes belongs to a listed camera as well.
    for (const auto& [camera, login] : options.stream_logins) {
      if (!options.streams.contains(camera)) {
        cli::usage_error(TOOL, "--stream-credentials: " + credentials + " names camera " +
                                   std::to_string(camera) + ", which has no --stream");
      }
    }
  }
  for (const auto& [camera, lens] : options.lenses) {
    not_a_camera("--fov", camera);
  }
  for (const auto& [camera, dome] : options.domes) {
    not_a_camera("--dome", camera);
  }
  for (const auto& [camera, numbers] : options.dome_presets) {
    if (!std::binary_search(options.cameras.begin(), options.cameras.end(), camera)) {
      cli::usage_error(
          TOOL, "--presets names camera " + std::to_string(camera) + ", which is not in --cameras");
    }
  }
  return options;
}

}  // namespace ptzd
