/*
 * Turns the command line into an Options value, or ends the program with a usage error before a
 * line or file is opened. The callback handed to cli::parse_command_line checks one option's value
 * at a time and stores it; once the whole line is read, parse_options tests the filled Options for
 * combinations that do not fit. Since those tests come last, the order in which options are given
 * does not affect them. The error paths count on cli::usage_error not returning: some code after
 * them dereferences a value just found missing.
 */
#include "ptzcam/options.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cli/baud_option.hpp"
#include "cli/cli.hpp"
#include "cli/getopt_driver.hpp"

namespace ptzcam {
namespace {

// The error message of parse_speed_up and the usage text spell this limit out as 1000, so a change
// here has to be made there too.
constexpr double MAX_SPEED_UP = 1000.0;

// The text is one fixed literal, so its numbers are typed by hand: 2400 repeats DEFAULT_BAUD, and
// the ranges repeat the checks made below.
void usage() {
  std::fputs(
      "Usage: ptzcam [OPTION]... (--pty | --device PATH | --input FILE|-)\n"
      "  or:  ptzcam --replay FILE [--speed-up N] (--device PATH | --pty)\n"
      "A virtual Pelco D camera and bus monitor: frame and decode what crosses a\n"
      "serial line or a pseudo-terminal, keep a simulated camera per address, record\n"
      "the line with its timing, and send a recording back out.\n"
      "\n"
      "Where the bytes come from (one of):\n"
      "  -p, --pty            listen on a new pseudo-terminal; its path is printed for\n"
      "                       the host\n"
      "  -l, --link PATH      also put a symbolic link to it at PATH (removed at exit)\n"
      "  -d, --device PATH    listen on a serial device, taken for ptzcam alone (lock and\n"
      "                       exclusive mode), set up raw 8N1; its settings are put back\n"
      "                       at exit\n"
      "  -b, --baud N         line speed of the device (default 2400); for a raw --input,\n"
      "                       the speed the stream's times are worked out at\n"
      "  -i, --input FILE     decode a captured byte stream or a --record recording\n"
      "                       (- for standard input)\n"
      "\n"
      "Recording and replaying:\n"
      "  -r, --record FILE    keep every byte from --pty or --device with its arrival\n"
      "                       time (the format is in the README)\n"
      "  -R, --replay FILE    send a recording into --device PATH or a new --pty at its\n"
      "                       original timing (a --pty waits for its reader to open it,\n"
      "                       and stays until the reader closes it)\n"
      "  -S, --speed-up N     replay N times faster (0.001 to 1000, default 1)\n"
      "\n"
      "What is shown:\n"
      "  -j, --json[=DETAIL]  one JSON object per line: each frame with its command and\n"
      "                       the camera after it, then the summary with every camera.\n"
      "                       DETAIL: changes (default: what the command sets, and\n"
      "                       only what changed in the camera since its line before;\n"
      "                       the whole camera in its first line), full (every member\n"
      "                       of the command with its words, and the whole camera)\n"
      "  -x, --hex            the bytes in hex as they arrive, 16 a line, no decoding\n"
      "  -s, --states         after each frame, the camera's state in words\n"
      "  -q, --quiet          only the summary (and, for --pty, the line's path)\n"
      "  -a, --address N      only what was sent to camera N (0 to 255): its frames and\n"
      "                       its damaged or cut ones; the summary still counts the line\n"
      "  -t, --time MODE      time column: start (seconds since the start, default),\n"
      "                       delta (since the line before), wall (time of day)\n"
      "      --color[=WHEN]   damaged and cut frames in red: auto (default: when\n"
      "                       standard output is a terminal and NO_COLOR is not set),\n"
      "                       always, never\n"
      "\n"
      "The simulated domes:\n"
      "      --answer         answer position queries (0x51, 0x53, 0x55) with a reply\n"
      "                       frame from the dome's address, on the line they came on\n"
      "                       (set-position frames are obeyed with or without it)\n"
      "      --mute N         the dome at address N answers nothing (repeatable)\n"
      "      --start N=PAN:TILT[:ZOOM]\n"
      "                       the dome at address N starts at PAN degrees, TILT degrees\n"
      "                       below level and ZOOM 0 (wide) to 1 (tele) (repeatable)\n"
      "      --rs485          turn on the device driver's RS-485 mode (RTS on send);\n"
      "                       an error where the driver has none\n"
      "  -h, --help           this help\n"
      "  -V, --version        the version\n"
      "\n"
      "It stops at the end of the input, or on SIGINT, SIGTERM or SIGHUP, with a summary:\n"
      "  frames      good frames, per camera address\n"
      "  damaged     frames of seven bytes from a sync byte whose checksum is wrong\n"
      "  cut short   frames that a new sync byte or the end of the input cut off\n"
      "              before their seventh byte\n"
      "  noise       bytes outside any frame, and the runs they came in\n"
      "  interleaved frames whose bytes are mixed with another's, to another address:\n"
      "              two writers on the line (each pair is also shown as it is\n"
      "              found: \"two writers on this line?\")\n"
      "\n"
      "Exit status: 0 done; 1 a line or file error (the line went away, it is in use,\n"
      "the output could not be written); 2 a bad option (nothing was opened).\n",
      stdout);
}

// strtod reads as far as it can, so the whole text must be shown to be used: "2x" leaves end at
// the x, and an empty text leaves end at its start. errno is cleared beforehand because strtod
// sets it on overflow but does not reset it on success.
double parse_speed_up(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // The range is tested as a negation so that "nan", which strtod accepts, is refused too:
  // comparisons with it are false.
  if (end == text || *end != '\0' || errno != 0 || !(value >= 0.001 && value <= MAX_SPEED_UP)) {
    cli::usage_error(
        TOOL, std::string("--speed-up takes a number from 0.001 to 1000, not '") + text + "'");
  }
  return value;
}

// --start N=PAN:TILT[:ZOOM]
void add_start(const std::string& text, Options& options) {
  // Shared by the checks below, which go on as if it does not return; *address, for one, is read
  // without another test.
  const auto fail = [&] {
    cli::usage_error(TOOL,
                     "--start takes N=PAN:TILT[:ZOOM] (0-360, -90-90, 0-1), not '" + text + "'");
  };
  const auto equals = text.find('=');
  // Without an equals sign the address stays empty and fail() ends things here, so npos is not
  // used as a position further down.
  const auto address = equals == std::string::npos
                           ? std::nullopt
                           : cli::parse_integer(std::string_view(text).substr(0, equals), 0, 255);
  if (!address) {
    fail();
  }
  double values[3] = {0, 0, 0};
  std::size_t at = equals + 1;
  int count = 0;
  // Takes up to three parts split at colons. For "5=90:10", at starts at 2, reads "90" and moves
  // to 5, then reads "10" and moves to 8, past the size of 7, which ends the loop with count 2.
  // The test is <= so that a trailing colon still yields an empty part, which stod refuses.
  while (count < 3 && at <= text.size()) {
    const auto end = std::min(text.find(':', at), text.size());
    const std::string part = text.substr(at, end - at);
    std::size_t used = 0;
    try {
      values[count] = std::stod(part, &used);
    } catch (const std::exception&) {
      fail();
    }
    // stod stops quietly at the first character it cannot use: "90x" uses 2 of 3 characters and is
    // refused here.
    if (used != part.size()) {
      fail();
    }
    ++count;
    at = end + 1;
  }
  // PAN and TILT are required, while a ZOOM left out keeps its 0. When at is still within the text
  // after three parts, something follows the third, as in "5=90:10:1:2". The negated ranges also
  // refuse "nan", which stod lets through.
  if (count < 2 || at <= text.size() || !(values[0] >= 0 && values[0] <= 360) ||
      !(values[1] >= -90 && values[1] <= 90) || !(values[2] >= 0 && values[2] <= 1)) {
    fail();
  }
  // The values follow the member order of Options::Start: pan, tilt_below, zoom. A second --start
  // for the same address replaces the first.
  options.starts[static_cast<int>(*address)] = {values[0], values[1], values[2]};
}

}  // namespace

Options parse_options(int argc, char** argv) {
  // Numbered from 256 so that options without a short form cannot collide with the character codes
  // of those that have one.
  enum : int { OPT_COLOR = 256, OPT_ANSWER, OPT_MUTE, OPT_RS485, OPT_START };
  // The size must match the number of entries: too small does not compile, and too large leaves
  // zeroed entries at the end.
  static const std::array<option, 20> longs{{
      {"start", required_argument, nullptr, OPT_START},
      {"answer", no_argument, nullptr, OPT_ANSWER},
      {"mute", required_argument, nullptr, OPT_MUTE},
      {"rs485", no_argument, nullptr, OPT_RS485},
      {"pty", no_argument, nullptr, 'p'},
      {"link", required_argument, nullptr, 'l'},
      {"device", required_argument, nullptr, 'd'},
      {"baud", required_argument, nullptr, 'b'},
      {"input", required_argument, nullptr, 'i'},
      {"record", required_argument, nullptr, 'r'},
      {"replay", required_argument, nullptr, 'R'},
      {"speed-up", required_argument, nullptr, 'S'},
      {"json", optional_argument, nullptr, 'j'},
      {"hex", no_argument, nullptr, 'x'},
      {"states", no_argument, nullptr, 's'},
      {"quiet", no_argument, nullptr, 'q'},
      {"address", required_argument, nullptr, 'a'},
      {"time", required_argument, nullptr, 't'},
      {"color", optional_argument, nullptr, OPT_COLOR},
      {"colour", optional_argument, nullptr, OPT_COLOR},
  }};
  Options options;
  // A colon marks a letter that takes a value, and has to agree with the table above. j has none,
  // so a detail can be given to --json but not to -j.
  const cli::CommandLine command_line{TOOL, "pl:d:b:i:r:R:S:jxsqa:t:", longs, usage};
  cli::parse_command_line(command_line, argc, argv, [&](int opt, const char* value) {
    switch (opt) {
      case 'p':
        options.pty = true;
        break;
      case 'l':
        options.link = value;
        break;
      case 'd':
        options.device = value;
        break;
      // run() dereferences the result of line::baud_code for this speed without a test, so a speed
      // it has no code for must not get past here.
      case 'b':
        options.baud = cli::baud_option(TOOL, value);
        break;
      case 'i':
        options.input = value;
        break;
      case 'r':
        options.record = value;
        break;
      case 'R':
        options.replay = value;
        break;
      case 'S':
        options.speed_up = parse_speed_up(value);
        break;
      case 'j': {
        // A bare --json arrives with a null value, which a string_view cannot be built from, hence
        // the test first. json_full is set but not cleared here, so "full" holds even if a plain
        // --json follows.
        const std::string_view detail = value == nullptr ? "changes" : value;
        options.json = true;
        if (detail == "full") {
          options.json_full = true;
        } else if (detail != "changes") {
          cli::usage_error(TOOL, "--json takes changes or full, not '" + std::string(detail) + "'");
        }
        break;
      }
      case 'x':
        options.hex = true;
        break;
      case 's':
        options.states = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'a': {
        const auto address = cli::parse_integer(value, 0, 255);
        if (!address) {
          cli::usage_error(TOOL, std::string("--address takes 0 to 255, not '") + value + "'");
        }
        options.address = static_cast<int>(*address);
        break;
      }
      case 't': {
        const std::string_view mode = value;
        if (mode == "start") {
          options.time = TimeMode::START;
        } else if (mode == "delta") {
          options.time = TimeMode::DELTA;
        } else if (mode == "wall") {
          options.time = TimeMode::WALL;
        } else {
          cli::usage_error(TOOL,
                           "--time takes start, delta or wall, not '" + std::string(mode) + "'");
        }
        break;
      }
      case OPT_COLOR: {
        // A bare --color means always, whereas leaving the option out keeps the AUTO set in
        // Options.
        const std::string_view when = value == nullptr ? "always" : value;
        if (when == "auto") {
          options.color = Color::AUTO;
        } else if (when == "always") {
          options.color = Color::ALWAYS;
        } else if (when == "never") {
          options.color = Color::NEVER;
        } else {
          cli::usage_error(TOOL,
                           "--color takes auto, always or never, not '" + std::string(when) + "'");
        }
        break;
      }
      case OPT_ANSWER:
        options.answer = true;
        break;
      case OPT_MUTE: {
        const auto address = cli::parse_integer(value, 0, 255);
        if (!address) {
          cli::usage_error(TOOL, std::string("--mute takes 0 to 255, not '") + value + "'");
        }
        // Addresses gather in a set, so --mute can be repeated and naming a dome twice changes
        // nothing.
        options.mute.insert(static_cast<int>(*address));
        break;
      }
      case OPT_START:
        add_start(value, options);
        break;
      case OPT_RS485:
        options.rs485 = true;
        break;
      default:
        break;
    }
  });
  if (options.replay) {
    // The equality holds when both targets are given (true and true) or neither is (false and
    // false), so one comparison refuses both cases.
    if (options.pty == !options.device.empty() || options.input) {
      cli::usage_error(TOOL, "--replay sends into one of --device PATH and --pty");
    }
    // address is an optional and is tested for being present, so --address 0 is refused like any
    // other.
    if (options.record || options.json || options.hex || options.states || options.address) {
      cli::usage_error(TOOL, "--replay only sends: it takes no display or --record options");
    }
  } else {
    // A device counts when its path is not empty, but an input counts as soon as the option is
    // given. run() relies on the total being one: with neither --pty nor a device it dereferences
    // input unchecked.
    const int sources =
        (options.pty ? 1 : 0) + (options.device.empty() ? 0 : 1) + (options.input ? 1 : 0);
    if (sources != 1) {
      cli::usage_error(TOOL, "give exactly one of --pty, --device and --input");
    }
    if (options.record && options.input) {
      cli::usage_error(TOOL, "--record keeps a live line: use it with --pty or --device");
    }
    // 1.0 is the default and is stored exactly, so this catches a changed speed; --speed-up 1
    // without --replay passes.
    if (options.speed_up != 1.0) {
      cli::usage_error(TOOL, "--speed-up goes with --replay");
    }
  }
  // From here on the checks apply with or without --replay, so a replay into a --pty may have a
  // link as well.
  if (!options.link.empty() && !options.pty) {
    cli::usage_error(TOOL, "--link goes with --pty");
  }
  // --mute is accepted without --answer, but both need a line that is being listened to, so a
  // replay and an input are refused alike.
  if ((options.answer || !options.mute.empty()) && (options.replay || options.input)) {
    cli::usage_error(TOOL, "--answer and --mute answer on a live line: --pty or --device");
  }
  if (options.rs485 && options.device.empty()) {
    cli::usage_error(TOOL, "--rs485 goes with --device");
  }
  if (options.json && options.hex) {
    cli::usage_error(TOOL, "choose one of --json and --hex");
  }
  return options;
}

}  // namespace ptzcam
