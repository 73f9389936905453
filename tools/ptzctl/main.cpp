// ptzctl: a host for the camera control module. It loads the module,
// opens and sets up the serial line the way the module's configuration
// record says, binds the camera and runs commands from its command line, a
// script, standard input or the keyboard.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "interactive.hpp"
#include "module.hpp"
#include "serial.hpp"
#include "simulation.hpp"

namespace {

constexpr int EXIT_USAGE = 2;

struct Options {
  std::string module;
  std::string port;
  int address = 1;
  std::optional<int> speed;
  std::string script;
  bool interactive = false;
  bool simulate = false;
  std::vector<std::string> words;
};

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: ptzctl [--module PATH] (--port TTY | --simulate) [--address N] "
               "[--speed N]\n"
               "              [--script FILE | --interactive | COMMAND...]\n"
               "  --module PATH  the module to load (default: vazedada.so beside ptzctl)\n"
               "  --port TTY     the serial line to the camera\n"
               "  --simulate     a simulated camera on a fresh pseudo-terminal instead\n"
               "  --address N    camera address (default 1)\n"
               "  --speed N      movement speed, 0 to 100\n"
               "  --script FILE  commands from a file, one per line (- for standard input)\n"
               "  --interactive  drive the camera from the keyboard\n"
               "Without commands or a script, commands are read from standard input.\n\n%s",
               ptzctl::command_list().c_str());
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "ptzctl: %s\n", message.c_str());
  std::fprintf(stderr, "(ptzctl --help for the options and commands)\n");
  std::exit(EXIT_USAGE);
}

int number_option(std::string_view option, const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < -1000000 || value > 1000000) {
    usage_error(std::string(option) + ": '" + text + "' is not a number");
  }
  return static_cast<int>(value);
}

Options parse_options(int argc, char** argv) {
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        usage_error(arg + " needs a value");
      }
      return args[++i];
    };
    if (arg == "--module") {
      options.module = value();
    } else if (arg == "--port") {
      options.port = value();
    } else if (arg == "--address") {
      options.address = number_option(arg, value());
    } else if (arg == "--speed") {
      options.speed = number_option(arg, value());
    } else if (arg == "--script") {
      options.script = value();
    } else if (arg == "--interactive") {
      options.interactive = true;
    } else if (arg == "--simulate") {
      options.simulate = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      std::exit(EXIT_SUCCESS);
    } else if (arg.size() > 1 && arg.starts_with("--")) {
      usage_error("unknown option " + arg);
    } else {
      // "wait 500" as one argument is two words.
      std::istringstream split(arg);
      for (std::string word; split >> word;) {
        options.words.push_back(word);
      }
    }
  }
  if (options.simulate && !options.port.empty()) {
    usage_error("--simulate makes its own line: leave out --port");
  }
  const int sources = (options.script.empty() ? 0 : 1) + (options.interactive ? 1 : 0) +
                      (options.words.empty() ? 0 : 1);
  if (sources > 1) {
    usage_error("give commands, --script or --interactive, not more than one");
  }
  return options;
}

// Opens the line as the module's configuration record asks: its termios
// speed and character size, no parity, one stop bit, raw, and never as the
// controlling terminal.
int open_port(const ptzctl::EntryPoints& api, const std::string& path) {
  ptz_module_config config{};
  api.get_module_config(&config);
  const auto speed = static_cast<speed_t>(config.termios_speed);
  if (pelco::baud_of_code(speed) == 0) {
    throw pelco::LineError("the module asks for termios speed " +
                           std::to_string(config.termios_speed) +
                           ", which this host does not know");
  }
  const auto char_size = static_cast<tcflag_t>(config.termios_char_size);
  if (char_size != CS5 && char_size != CS6 && char_size != CS7 && char_size != CS8) {
    throw pelco::LineError("the module asks for character size " +
                           std::to_string(config.termios_char_size) + ", which is not one");
  }
  const int fd = pelco::open_device(path);
  try {
    pelco::configure_raw(fd, speed, char_size);
  } catch (const pelco::LineError& error) {
    ::close(fd);
    throw pelco::LineError(path + ": " + error.what());
  }
  return fd;
}

class Runner {
 public:
  Runner(ptzctl::Session& session, ptzctl::Simulation* simulation)
      : session_(session), simulation_(simulation) {}

  void run(const ptzctl::Call& call) {
    const ptzctl::Outcome outcome = session_.run(call);
    std::string head = "  " + call.text;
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
        std::printf("      camera |          %s", simulation_->camera_lines().c_str());
      }
    }
    std::fflush(stdout);
  }

  // Reads calls line by line, running each as it comes: a bad line is
  // reported and the rest still run.
  void run_stream(std::istream& in, const std::string& name) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      try {
        for (const auto& call : ptzctl::parse_line(line)) {
          run(call);
        }
      } catch (const ptzctl::ParseError& error) {
        std::fprintf(stderr, "ptzctl: %s:%d: %s\n", name.c_str(), number, error.what());
        failed_ = true;
      }
    }
  }

  [[nodiscard]] bool failed() const { return failed_; }
  void set_failed() { failed_ = true; }

 private:
  ptzctl::Session& session_;
  ptzctl::Simulation* simulation_;
  bool failed_ = false;
};

std::vector<ptzctl::Call> parse_script(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw pelco::LineError("cannot read script " + path + ": " + pelco::errno_text(errno));
  }
  std::vector<ptzctl::Call> calls;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      for (auto& call : ptzctl::parse_line(line)) {
        calls.push_back(std::move(call));
      }
    } catch (const ptzctl::ParseError& error) {
      std::fprintf(stderr, "ptzctl: %s:%d: %s\n", path.c_str(), number, error.what());
      std::exit(EXIT_USAGE);
    }
  }
  return calls;
}

int run(const Options& options) {
  // Everything is checked before the module is touched.
  std::vector<ptzctl::Call> calls;
  try {
    calls = ptzctl::parse_words(options.words);
  } catch (const ptzctl::ParseError& error) {
    std::fprintf(stderr, "ptzctl: %s", error.what());
    return EXIT_USAGE;
  }
  if (!options.script.empty() && options.script != "-") {
    calls = parse_script(options.script);
  }

  const ptzctl::Module module(options.module.empty() ? ptzctl::default_module_path()
                                                     : options.module);
  std::unique_ptr<ptzctl::Simulation> simulation;
  std::string port = options.port;
  if (options.simulate) {
    simulation = std::make_unique<ptzctl::Simulation>(options.interactive);
    port = simulation->path();
  }
  int fd = -1;
  if (!port.empty()) {
    fd = open_port(module.api(), port);
  } else {
    std::fprintf(stderr, "ptzctl: no --port: calls that send will be refused by the module\n");
  }
  if (!options.interactive) {
    std::printf(
        "ptzctl: module %s, line %s\n", module.path().c_str(),
        port.empty() ? "(none)" : (port + (options.simulate ? " (simulated camera)" : "")).c_str());
  }

  ptzctl::Session session(module, fd);
  if (simulation) {
    session.on_wait = [&simulation](int ms) { simulation->wait(ms); };
  }
  Runner runner(session, simulation.get());
  const auto setup = [&](std::string_view command, int value) {
    const ptzctl::Call call{
        ptzctl::find_command(command), {value}, std::string(command) + " " + std::to_string(value)};
    if (options.interactive) {
      if (!session.run(call).ok) {
        runner.set_failed();
      }
    } else {
      runner.run(call);
    }
  };
  if (fd >= 0) {
    setup("address", options.address);
  }
  if (options.speed) {
    setup("speed", *options.speed);
  }

  if (options.interactive) {
    const int status = ptzctl::run_interactive(session, simulation.get(), port);
    if (simulation) {
      simulation->tick();
      std::printf("%s", pelco::summary_text(simulation->monitor()).c_str());
    }
    return runner.failed() ? EXIT_FAILURE : status;
  }
  if (!options.words.empty() || (!options.script.empty() && options.script != "-")) {
    for (const auto& call : calls) {
      runner.run(call);
    }
  } else {
    runner.run_stream(std::cin, options.script.empty() ? "stdin" : "-");
  }
  if (simulation) {
    simulation->tick();
    std::printf("\nwhat the camera saw:\n%s", pelco::summary_text(simulation->monitor()).c_str());
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return runner.failed() ? EXIT_FAILURE : EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options options = parse_options(argc, argv);
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ptzctl: %s\n", error.what());
    return EXIT_FAILURE;
  }
}
