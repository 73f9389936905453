/*
 * Turns argv into one Options value, or ends the program with a message before anything else has
 * happened. Each option's value is checked as it is met; the words after the options are then
 * split up, and last come the rules that tie options to each other, so the order in which options
 * are given does not matter to those rules. The words are only collected here: whether they form
 * valid commands is decided later, by their own parser. The helpers rely on a usage error not
 * returning, since they use the parsed value right after it.
 */
#include "ptzctl/options.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cli/baud_option.hpp"
#include "cli/cli.hpp"
#include "cli/getopt_driver.hpp"
#include "cli/number_list.hpp"
#include "ptzctl/commands.hpp"
#include "ptzctl/keys.hpp"
#include "ptzctl/line_input.hpp"

namespace ptzctl {
namespace {

constexpr std::string_view TOOL = "ptzctl";

// The long format has four %s, filled in order by the four arguments after it: the input phrase,
// the -i line, the "or --interactive" phrase and the line editing note. A new %s needs its
// argument at the matching place, and a literal percent sign must be doubled.
void usage() {
  // Only what this build can do: the keyboard mode needs ncurses, the
  // prompt's editing libedit.
  const bool keys = have_terminal_support();
  std::printf(
      "Usage: ptzctl [OPTION]... (--port TTY | --simulate) [COMMAND]...\n"
      "Drive a Pelco D camera through the camera control module: load the module,\n"
      "open the serial line as the module asks (2400 baud unless --baud, 8N1, raw),\n"
      "bind the camera and run commands from the command line, a script, standard\n"
      "input %s. A movement or zoom still running when ptzctl leaves, by\n"
      "whatever way, is stopped first; so is one running when Ctrl-Z suspends it.\n"
      "The line's own settings are put back on the way out.\n"
      "\n"
      "Options:\n"
      "  -p, --port=TTY       the serial line to the camera\n"
      "  -b, --baud=N         its speed, for a camera set to another (default 2400)\n"
      "  -S, --simulate       a simulated camera on a fresh pseudo-terminal instead\n"
      "  -a, --address=LIST   camera addresses, 1 to 100: N, a list 1,2,5 or a range\n"
      "                       1-8 (default 1); commands go to each in turn, and each\n"
      "                       camera has its own copy of the module\n"
      "  -s, --speed=N        movement speed, 0 to 100 (default: the module's)\n"
      "      --rs485          turn on the device driver's RS-485 mode (RTS on send);\n"
      "                       an error where the driver has none\n"
      "      --rs485-delays=BEFORE:AFTER\n"
      "                       with --rs485, RTS up BEFORE ms before a frame and\n"
      "                       held AFTER ms after it (0 to 1000, default 0:0)\n"
      "  -w, --reply-wait=MS  how long a dome may take to answer a position query,\n"
      "                       1 to 10000 ms (default 100; a reply takes 29 ms at\n"
      "                       2400 baud)\n"
      "  -f, --script=FILE    commands from FILE, one line each (- for standard input)\n"
      "%s"
      "  -m, --module=PATH    the module to load (default: vazedada.so beside ptzctl,\n"
      "                       then in the library directory of its installation)\n"
      "  -h, --help           show this help and exit\n"
      "  -V, --version        show the version and exit\n"
      "\n"
      "Without commands, --script%s, commands are read from\n"
      "standard input%s;\n"
      "quit, exit, q or the end of input (Ctrl-D) ends them.\n"
      "Every value of every command and script line is checked before anything is\n"
      "sent. A command the module refuses or that fails ends the run (a prompt\n"
      "reports it and goes on); a line that goes away ends it (the keyboard mode\n"
      "shows it and waits for q).\n"
      "The camera's stop starts a tour it was running again: ptzctl says so when it\n"
      "stops one, and tour-stop ends the tour.\n"
      "Without a line (--port or --simulate) only info, help and quit can run.\n"
      "\n",
      keys ? "or the keyboard" : "(this build has no keyboard mode)",
      keys ? "  -i, --interactive    drive the camera from the keyboard (full screen)\n" : "",
      keys ? " or --interactive" : "",
      have_line_editing() ? " (a terminal gets line editing and history)" : "");
  // Printed through "%s", so a percent sign in the list is never taken as a conversion.
  std::printf("%s", command_list().c_str());
  if (keys) {
    std::printf(
        "\n"
        "Keys in --interactive (? shows them):\n"
        "%s",
        key_help().c_str());
  }
  std::printf(
      "\n"
      "Exit status:\n"
      "  0  every command was done\n"
      "  1  a command was refused or failed, or the line or the output failed\n"
      "  2  a bad option, argument or command: nothing was sent\n"
      "  3  a dome did not answer a position query (position), or none answered\n"
      "     a bus-scan; nothing else failed\n"
      "  128+N  ended by signal N, after stopping the camera\n");
}

// `what` is worded to fit the middle of the message: --speed=101 gives "--speed: '101' is not a
// speed from 0 to 100". The cast to int loses nothing, as both bounds are ints.
int range_option(const char* option, const char* text, int min, int max, const char* what) {
  const auto value = cli::parse_integer(text, min, max);
  if (!value) {
    cli::usage_error(TOOL, std::string(option) + ": '" + text + "' is not " + what + " from " +
                               std::to_string(min) + " to " + std::to_string(max));
  }
  return static_cast<int>(*value);
}

// Splits at the first colon: "5:10" is 5 ms before and 10 ms after. Without a colon the whole text
// is parsed as the first number and the second stays unset, so "5" alone is refused rather than
// given a default.
line::Rs485Delays rs485_delays(const char* text) {
  const std::string given(text);
  const std::size_t colon = given.find(':');
  const auto before = cli::parse_integer(given.substr(0, colon), 0, MAX_RS485_DELAY_MS);
  const auto after = colon == std::string::npos
                         ? std::nullopt
                         : cli::parse_integer(given.substr(colon + 1), 0, MAX_RS485_DELAY_MS);
  if (!before || !after) {
    cli::usage_error(TOOL, "--rs485-delays: '" + given + "' is not BEFORE:AFTER, each 0 to " +
                               std::to_string(MAX_RS485_DELAY_MS) + " ms");
  }
  return {static_cast<unsigned>(*before), static_cast<unsigned>(*after)};
}

// An empty string in Options means "not given". Without this check, --port= would pass for no
// --port at all, and --script= would fall through to standard input.
std::string non_empty(const char* option, const char* text, const char* what) {
  if (*text == '\0') {
    cli::usage_error(TOOL, std::string(option) + ": the " + what + " is empty");
  }
  return text;
}

}  // namespace

Options parse_options(int argc, char** argv) {
  // Options without a short letter start at 256, above any character code, so they cannot collide
  // with the letters in the switch.
  enum : int { OPT_RS485 = 256, OPT_RS485_DELAYS };
  // A new option needs an entry here with the array size raised, a case in the switch and, if it
  // has a short form, its letter in the string below, followed by a colon when it takes a value.
  static const std::array<option, 11> long_options{{
      {"module", required_argument, nullptr, 'm'},
      {"port", required_argument, nullptr, 'p'},
      {"baud", required_argument, nullptr, 'b'},
      {"simulate", no_argument, nullptr, 'S'},
      {"address", required_argument, nullptr, 'a'},
      {"speed", required_argument, nullptr, 's'},
      {"script", required_argument, nullptr, 'f'},
      {"interactive", no_argument, nullptr, 'i'},
      {"rs485", no_argument, nullptr, OPT_RS485},
      {"rs485-delays", required_argument, nullptr, OPT_RS485_DELAYS},
      {"reply-wait", required_argument, nullptr, 'w'},
  }};
  Options options;
  // Kept apart from Options because giving 0:0 explicitly leaves the same delays as giving none,
  // yet it must still be refused without --rs485.
  bool delays_given = false;
  // Options end at the first command, so "wait -5" is a command's
  // argument, not an option.
  const cli::CommandLine command_line{TOOL, "m:p:b:Sa:s:f:w:i", long_options, usage,
                                      cli::Operands::after_options};
  // Returns the index in argv of the first command word. Each case assigns, so when an option is
  // repeated the last value wins; a second --address replaces the first list and does not add to
  // it.
  const int first_word =
      cli::parse_command_line(command_line, argc, argv, [&](int option, const char* value) {
        switch (option) {
          case 'm':
            options.module = non_empty("--module", value, "path");
            break;
          case 'p':
            options.port = non_empty("--port", value, "path");
            break;
          case 'b':
            options.baud = cli::baud_option(TOOL, value);
            break;
          case 'S':
            options.simulate = true;
            break;
          case 'a':
            options.addresses = cli::address_list_option(TOOL, "--address", value);
            break;
          case 's':
            options.speed = range_option("--speed", value, 0, MAX_SPEED, "a speed");
            break;
          case 'f':
            options.script = non_empty("--script", value, "file name");
            break;
          case 'i':
            options.interactive = true;
            break;
          case OPT_RS485:
            options.rs485 = true;
            break;
          case OPT_RS485_DELAYS:
            options.rs485_delays = rs485_delays(value);
            delays_given = true;
            break;
          case 'w':
            options.reply_wait = std::chrono::milliseconds(range_option(
                "--reply-wait", value, 1, MAX_REPLY_WAIT_MS, "a number of milliseconds"));
            break;
          default:
            break;
        }
      });
  for (int i = first_word; i < argc; ++i) {
    // "wait 500" as one argument is two words.
    std::istringstream split(argv[i]);
    // An argument that is empty or all blanks yields no word, so it does not count as a command in
    // the checks below.
    for (std::string word; split >> word;) {
      options.words.push_back(word);
    }
  }
  if (options.simulate && !options.port.empty()) {
    cli::usage_error(TOOL, "--simulate makes its own line: leave out --port");
  }
  // This also refuses --simulate with --rs485: the check above has already ruled out a port beside
  // --simulate, so the port is empty here.
  if (options.rs485 && options.port.empty()) {
    cli::usage_error(TOOL, "--rs485 goes with --port");
  }
  if (delays_given && !options.rs485) {
    cli::usage_error(TOOL, "--rs485-delays goes with --rs485");
  }
  // Counts the ways of giving commands: --script=x with --interactive makes 2 and is refused. A
  // sum of 0 is allowed and means that commands are read from standard input. The script name "-"
  // counts as a script here, so it cannot be combined with command words either.
  const int sources = (options.script.empty() ? 0 : 1) + (options.interactive ? 1 : 0) +
                      (options.words.empty() ? 0 : 1);
  if (sources > 1) {
    cli::usage_error(TOOL, "give commands, --script or --interactive, not more than one");
  }
  // The option table accepts -i in every build, although the help leaves it out where the terminal
  // support is absent, so it has to be turned down here.
  if (options.interactive && !have_terminal_support()) {
    std::fprintf(stderr, "ptzctl: --interactive: this build has no terminal support\n");
    std::exit(cli::EXIT_USAGE);
  }
  // A missing line is not refused here: info, help and quit run without one, and that can only be
  // judged once the words or the script have been parsed into commands.
  return options;
}

}  // namespace ptzctl
