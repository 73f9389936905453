// ptzctl: a host for the camera control module. It loads the module,
// opens and sets up the serial line the way the module's configuration
// record says, binds the camera and runs commands from its command line, a
// script, standard input or the keyboard. Whatever way it leaves, a camera
// it left moving or zooming is stopped first.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "commands.hpp"
#include "host/camera.hpp"
#include "host/line.hpp"
#include "host/module_copy.hpp"
#include "interactive.hpp"
#include "line/error.hpp"
#include "line_input.hpp"
#include "module.hpp"
#include "signals.hpp"
#include "simulation.hpp"

namespace {

constexpr std::string_view TOOL = "ptzctl";
constexpr int MIN_ADDRESS = 1;
constexpr int MAX_ADDRESS = 100;
constexpr int MAX_SPEED = 100;

struct Options {
  std::string module;
  std::string port;
  std::vector<int> addresses;  // empty: camera 1
  std::optional<int> speed;
  std::string script;
  bool interactive = false;
  bool simulate = false;
  std::vector<std::string> words;
};

void usage() {
  // Only what this build can do: the keyboard mode needs ncurses, the
  // prompt's editing libedit.
  const bool keys = ptzctl::have_terminal_support();
  std::printf(
      "Usage: ptzctl [OPTION]... (--port TTY | --simulate) [COMMAND]...\n"
      "Drive a Pelco D camera through the camera control module: load the module,\n"
      "open the serial line as the module asks (2400 baud, 8N1, raw), bind the\n"
      "camera and run commands from the command line, a script, standard input\n"
      "%s. A movement or zoom still running when ptzctl leaves, by\n"
      "whatever way, is stopped first.\n"
      "\n"
      "Options:\n"
      "  -p, --port=TTY       the serial line to the camera\n"
      "  -S, --simulate       a simulated camera on a fresh pseudo-terminal instead\n"
      "  -a, --address=LIST   camera addresses, 1 to 100: N, a list 1,2,5 or a range\n"
      "                       1-8 (default 1); commands go to each in turn, and each\n"
      "                       camera has its own copy of the module\n"
      "  -s, --speed=N        movement speed, 0 to 100 (default: the module's)\n"
      "  -f, --script=FILE    commands from FILE, one line each (- for standard input)\n"
      "%s"
      "  -m, --module=PATH    the module to load (default: vazedada.so beside ptzctl,\n"
      "                       then in the library directory of its installation)\n"
      "  -h, --help           show this help and exit\n"
      "  -V, --version        show the version and exit\n"
      "\n"
      "Without commands, --script%s, commands are read from\n"
      "standard input%s.\n"
      "Without a line (--port or --simulate) only info and help can run.\n"
      "\n",
      keys ? "or the keyboard" : "(this build has no keyboard mode)",
      keys ? "  -i, --interactive    drive the camera from the keyboard (full screen)\n" : "",
      keys ? " or --interactive" : "",
      ptzctl::have_line_editing() ? ", with line editing and history when it is a terminal" : "");
  std::printf("%s", ptzctl::command_list().c_str());
  if (keys) {
    std::printf(
        "\n"
        "Keys in --interactive (? shows them):\n"
        "%s",
        ptzctl::key_help().c_str());
  }
  std::printf(
      "\n"
      "Exit status:\n"
      "  0  every command was done\n"
      "  1  a command was refused or failed, or the line or the output failed\n"
      "  2  a bad option, argument or command: nothing was sent\n"
      "  128+N  ended by signal N, after stopping the camera\n");
}

// One line of a ParseError: its first (the rest lists the commands).
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

int range_option(const char* option, const char* text, int min, int max, const char* what) {
  const auto value = cli::parse_integer(text, min, max);
  if (!value) {
    cli::usage_error(TOOL, std::string(option) + ": '" + text + "' is not " + what + " from " +
                               std::to_string(min) + " to " + std::to_string(max));
  }
  return static_cast<int>(*value);
}

// "1,2,5", "1-8" or both mixed ("1-3,7"): each address once, 1 to 100.
std::vector<int> address_list(const std::string& text) {
  const auto refuse = [&text](const std::string& why) {
    cli::usage_error(TOOL, "--address: '" + text + "' " + why);
  };
  std::vector<int> addresses;
  std::set<int> seen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    const std::size_t dash = item.find('-', 1);
    const std::string first_text = item.substr(0, dash);
    const std::string last_text = dash == std::string::npos ? first_text : item.substr(dash + 1);
    const auto first = cli::parse_integer(first_text, MIN_ADDRESS, MAX_ADDRESS);
    const auto last = cli::parse_integer(last_text, MIN_ADDRESS, MAX_ADDRESS);
    if (!first || !last) {
      refuse("is not a list of camera addresses from " + std::to_string(MIN_ADDRESS) + " to " +
             std::to_string(MAX_ADDRESS) + " (N, N,M,... or N-M)");
    }
    if (*last < *first) {
      refuse("has the range " + item + " backwards");
    }
    for (auto address = *first; address <= *last; ++address) {
      if (!seen.insert(static_cast<int>(address)).second) {
        refuse("names camera " + std::to_string(address) + " twice");
      }
      addresses.push_back(static_cast<int>(address));
    }
    if (comma == std::string::npos) {
      return addresses;
    }
    start = comma + 1;
  }
}

Options parse_options(int argc, char** argv) {
  static const std::array<option, 10> long_options{{
      {"module", required_argument, nullptr, 'm'},
      {"port", required_argument, nullptr, 'p'},
      {"simulate", no_argument, nullptr, 'S'},
      {"address", required_argument, nullptr, 'a'},
      {"speed", required_argument, nullptr, 's'},
      {"script", required_argument, nullptr, 'f'},
      {"interactive", no_argument, nullptr, 'i'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  }};
  Options options;
  opterr = 0;
  // '+': options end at the first command, so "wait -5" is a command's
  // argument, not an option.
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, "+:m:p:Sa:s:f:ihV", long_options.data(), nullptr);
    if (c == -1) {
      break;
    }
    const std::string given = previous < argc ? argv[previous] : "";
    switch (c) {
      case 'm':
        options.module = optarg;
        if (options.module.empty()) {
          cli::usage_error(TOOL, "--module: the path is empty");
        }
        break;
      case 'p':
        options.port = optarg;
        if (options.port.empty()) {
          cli::usage_error(TOOL, "--port: the path is empty");
        }
        break;
      case 'S':
        options.simulate = true;
        break;
      case 'a':
        options.addresses = address_list(optarg);
        break;
      case 's':
        options.speed = range_option("--speed", optarg, 0, MAX_SPEED, "a speed");
        break;
      case 'f':
        options.script = optarg;
        if (options.script.empty()) {
          cli::usage_error(TOOL, "--script: the file name is empty");
        }
        break;
      case 'i':
        options.interactive = true;
        break;
      default:
        cli::standard_option(TOOL, c, given, usage);
    }
  }
  for (int i = optind; i < argc; ++i) {
    // "wait 500" as one argument is two words.
    std::istringstream split(argv[i]);
    for (std::string word; split >> word;) {
      options.words.push_back(word);
    }
  }
  if (options.simulate && !options.port.empty()) {
    cli::usage_error(TOOL, "--simulate makes its own line: leave out --port");
  }
  const int sources = (options.script.empty() ? 0 : 1) + (options.interactive ? 1 : 0) +
                      (options.words.empty() ? 0 : 1);
  if (sources > 1) {
    cli::usage_error(TOOL, "give commands, --script or --interactive, not more than one");
  }
  if (options.interactive && !ptzctl::have_terminal_support()) {
    std::fprintf(stderr, "ptzctl: --interactive: this build has no terminal support\n");
    std::exit(cli::EXIT_USAGE);
  }
  return options;
}

// Commands that never touch the line run without one.
bool needs_no_line(const std::vector<ptzctl::Call>& calls) {
  return !calls.empty() && std::all_of(calls.begin(), calls.end(), [](const ptzctl::Call& call) {
    return call.entry->name == "info" || call.entry->name == "help";
  });
}

std::vector<ptzctl::Call> parse_script(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "ptzctl: cannot read script %s: %s\n", path.c_str(),
                 line::errno_text(errno).c_str());
    std::exit(cli::EXIT_USAGE);
  }
  std::vector<ptzctl::Call> calls;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      for (auto& call : ptzctl::parse_line(line)) {
        calls.push_back(std::move(call));
      }
    } catch (const ptzctl::ParseError& error) {
      cli::usage_error(TOOL, path + ":" + std::to_string(number) + ": " + first_line(error.what()));
    }
  }
  // A file that opens but cannot be read (a directory) is no empty script.
  if (in.bad()) {
    std::fprintf(stderr, "ptzctl: cannot read script %s: %s\n", path.c_str(),
                 line::errno_text(errno).c_str());
    std::exit(cli::EXIT_USAGE);
  }
  return calls;
}

class Runner {
 public:
  Runner(ptzctl::Session& session, ptzctl::Simulation* simulation, std::vector<int> cameras)
      : session_(session), simulation_(simulation), cameras_(std::move(cameras)) {}

  // Runs a camera's command on every camera chosen, in turn; "address N"
  // chooses camera N alone.
  void run(const ptzctl::Call& call) {
    const bool per_camera = call.entry->name != "address" && call.entry->name != "wait" &&
                            call.entry->name != "info" && call.entry->name != "help";
    if (!per_camera || cameras_.size() < 2) {
      run_one(call, "");
      if (call.entry->name == "address" && session_.address() == call.args[0]) {
        cameras_ = {call.args[0]};
      }
      return;
    }
    for (const int address : cameras_) {
      if (ptzctl::stop_signal() != 0) {
        return;
      }
      if (!session_.use(address)) {
        std::fprintf(stderr, "ptzctl: %s\n", session_.last_error().c_str());
        failed_ = true;
        continue;
      }
      run_one(call, " (camera " + std::to_string(address) + ")");
    }
  }

  // Runs `call` on the current camera only, with its result.
  void run_one(const ptzctl::Call& call, const std::string& tag) {
    const ptzctl::Outcome outcome = session_.run(call);
    std::string head = "  " + call.text + tag;
    head.resize(std::max<std::size_t>(head.size(), 20), ' ');
    if (outcome.has_result) {
      std::printf("%s -> %2d  %s%s\n", head.c_str(), outcome.result, outcome.meaning.c_str(),
                  outcome.ok ? "" : "  [FAILED]");
    } else if (outcome.meaning.find('\n') != std::string::npos) {
      std::string indented = "      " + outcome.meaning;
      for (auto at = indented.find('\n'); at != std::string::npos;
           at = indented.find('\n', at + 1)) {
        indented.insert(at + 1, "      ");
      }
      std::printf("%s\n%s\n", head.c_str(), indented.c_str());
    } else {
      std::printf("%s        %s\n", head.c_str(), outcome.meaning.c_str());
    }
    if (!outcome.ok) {
      failed_ = true;
    }
    if (simulation_ != nullptr && session_.fd() >= 0) {
      for (const auto& line : simulation_->collect(session_.fd())) {
        std::printf("      camera |%s\n", line.c_str());
      }
      if (call.entry->name == "wait") {
        simulation_->tick();
        for (const auto& camera : simulation_->camera_lines()) {
          std::printf("      camera |          %s\n", camera.c_str());
        }
      }
    }
    std::fflush(stdout);
  }

  // Runs calls until the list ends or a signal comes in.
  void run_all(const std::vector<ptzctl::Call>& calls) {
    for (const auto& call : calls) {
      if (ptzctl::stop_signal() != 0) {
        return;
      }
      run(call);
    }
  }

  // Reads lines as they come, running each: a bad line is reported and the
  // rest still run. Ends at the end of input or on a signal.
  void run_lines(ptzctl::LineInput& input) {
    while (ptzctl::stop_signal() == 0) {
      const std::optional<std::string> line = input.next();
      if (!line) {
        return;
      }
      try {
        run_all(ptzctl::parse_line(*line));
      } catch (const ptzctl::ParseError& error) {
        if (input.is_terminal()) {
          std::fprintf(stderr, "ptzctl: %s (type help for the commands)\n",
                       first_line(error.what()).c_str());
        } else {
          std::fprintf(stderr, "ptzctl: %s:%d: %s\n", input.name().c_str(), input.line_number(),
                       first_line(error.what()).c_str());
        }
        failed_ = true;
      }
    }
  }

  [[nodiscard]] bool failed() const { return failed_; }
  void set_failed() { failed_ = true; }

 private:
  ptzctl::Session& session_;
  ptzctl::Simulation* simulation_;
  std::vector<int> cameras_;
  bool failed_ = false;
};

// Stops what is still running and says so on standard error; false when a
// stop could not be sent.
bool stop_on_exit(ptzctl::Session& session) {
  bool ok = true;
  for (const auto& stop : session.stop_running()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", ptzctl::exit_stop_line(stop).c_str());
    ok = ok && stop.ok;
  }
  return ok;
}

int run(const Options& options) {
  // Everything is checked before the module is touched.
  std::vector<ptzctl::Call> calls;
  try {
    calls = ptzctl::parse_words(options.words);
  } catch (const ptzctl::ParseError& error) {
    cli::usage_error(TOOL, first_line(error.what()));
  }
  const bool from_script = !options.script.empty() && options.script != "-";
  if (from_script) {
    calls = parse_script(options.script);
  }
  if (options.port.empty() && !options.simulate && !needs_no_line(calls)) {
    cli::usage_error(TOOL, "give --port TTY or --simulate");
  }

  ptzctl::catch_stop_signals();
  const std::string module_path =
      options.module.empty() ? ptzctl::default_module_path() : options.module;
  auto image = vazedada::host::ModuleImage::read(module_path);
  if (!image) {
    throw std::runtime_error(image.error().message);
  }
  // A copy for the module's records and delay_usec; one more per camera.
  auto module = vazedada::host::ModuleCopy::load(image.value());
  if (!module) {
    throw std::runtime_error(module.error().message);
  }
  std::unique_ptr<ptzctl::Simulation> simulation;
  std::string port = options.port;
  if (options.simulate) {
    simulation = std::make_unique<ptzctl::Simulation>(options.interactive);
    port = simulation->path();
  }
  // Taken for this run alone, before anything is sent: a second ptzctl or
  // any other program on the line would mix its frames with ours.
  std::unique_ptr<vazedada::host::Line> line;
  if (!port.empty()) {
    auto opened = vazedada::host::Line::open(port, image.value());
    if (!opened) {
      throw std::runtime_error(opened.error().message);
    }
    line = std::move(opened.value());
  }
  if (!options.interactive) {
    std::printf(
        "ptzctl: module %s, line %s\n", module_path.c_str(),
        port.empty() ? "(none)" : (port + (options.simulate ? " (simulated camera)" : "")).c_str());
  }

  ptzctl::Session session(line.get(), *module.value());
  session.first_speed = options.speed;
  session.interrupted = [] { return ptzctl::stop_signal() != 0; };
  if (simulation) {
    session.on_wait = [&simulation](int ms) { simulation->wait(ms); };
  }
  const std::vector<int> cameras =
      options.addresses.empty() ? std::vector<int>{MIN_ADDRESS} : options.addresses;
  Runner runner(session, simulation.get(), line ? cameras : std::vector<int>{});
  int status = cli::EXIT_OK;
  try {
    const auto setup = [&](std::string_view command, int value) {
      const ptzctl::Call call{ptzctl::find_command(command),
                              {value},
                              std::string(command) + " " + std::to_string(value)};
      if (options.interactive) {
        if (!session.run(call).ok) {
          runner.set_failed();
        }
      } else {
        runner.run_one(call, "");
      }
    };
    // Every camera chosen is loaded and bound now, and given the speed; the
    // first is the one a keyboard or a single-camera command drives.
    if (line) {
      for (const int address : cameras) {
        setup("address", address);
        if (options.speed) {
          setup("speed", *options.speed);
        }
      }
      static_cast<void>(session.use(cameras.front()));
    } else if (options.speed) {
      setup("speed", *options.speed);
    }

    if (options.interactive) {
      status = ptzctl::run_interactive(session, simulation.get(), port, options.speed);
    } else if (!options.words.empty() || from_script) {
      runner.run_all(calls);
    } else {
      auto input = ptzctl::LineInput::open_stdin(options.script.empty() ? "stdin" : "-");
      runner.run_lines(*input);
    }
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "ptzctl: %s\n", error.what());
    status = cli::EXIT_FAILED;
  }
  if (!stop_on_exit(session)) {
    status = cli::EXIT_FAILED;
  }
  if (simulation) {
    static_cast<void>(simulation->collect(session.fd()));
    simulation->tick();
    std::printf("%swhat the camera saw:\n%s", options.interactive ? "" : "\n",
                pelco::summary_text(simulation->monitor()).c_str());
  }
  if (runner.failed()) {
    status = cli::EXIT_FAILED;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A closed pipe on standard output is a write error to report, not a
  // silent death.
  std::signal(SIGPIPE, SIG_IGN);
  const Options options = parse_options(argc, argv);
  int status = cli::EXIT_FAILED;
  try {
    status = run(options);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "ptzctl: %s\n", error.what());
  }
  status = cli::finish_output(TOOL, status);
  if (const int signal_number = ptzctl::stop_signal(); signal_number != 0) {
    // Ended by a signal: the camera is stopped, now end as that signal.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  }
  return status;
}
