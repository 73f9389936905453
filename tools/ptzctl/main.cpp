// ptzctl: a host for the camera control module. It loads the module,
// opens and sets up the serial line the way the module's configuration
// record says, binds the camera and runs commands from its command line, a
// script, standard input or the keyboard. Whatever way it leaves, a camera
// it left moving or zooming is stopped first.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "host/line.hpp"
#include "host/module_copy.hpp"
#include "line/rs485.hpp"
#include "line/termios.hpp"
#include "pelco/monitor.hpp"
#include "ptzctl/commands.hpp"
#include "ptzctl/interactive.hpp"
#include "ptzctl/line_input.hpp"
#include "ptzctl/module.hpp"
#include "ptzctl/options.hpp"
#include "ptzctl/position_commands.hpp"
#include "ptzctl/runner.hpp"
#include "ptzctl/session.hpp"
#include "ptzctl/signals.hpp"
#include "ptzctl/simulation.hpp"

namespace {

using ptzctl::Options;

constexpr std::string_view TOOL = "ptzctl";

// One line of a ParseError: its first (the rest lists the commands).
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Commands that never touch the line run without one.
bool needs_no_line(const std::vector<ptzctl::Call>& calls) {
  return !calls.empty() && std::all_of(calls.begin(), calls.end(), [](const ptzctl::Call& call) {
    return call.entry->name == "info" || call.entry->name == "help" || call.entry->name == "quit";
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

// The line ptzctl drives, taken for this run alone before anything is
// sent: a second ptzctl or any other program on the line would mix its
// frames with ours.
std::unique_ptr<vazedada::host::Line> open_line(
    const std::string& port, const std::shared_ptr<const vazedada::host::ModuleImage>& image,
    const Options& options) {
  std::optional<speed_t> speed;
  if (options.baud) {
    speed = line::baud_code(*options.baud);
  }
  auto opened = vazedada::host::Line::open(port, image, speed);
  if (!opened) {
    throw std::runtime_error(opened.error().message);
  }
  if (options.rs485) {
    line::enable_rs485(opened.value()->fd(), port, options.rs485_delays);
  }
  return std::move(opened.value());
}

// Set when standard output is lost and that is told: it is closed then.
bool output_told = false;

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
    simulation = std::make_unique<ptzctl::Simulation>();
    port = simulation->path();
  }
  std::unique_ptr<vazedada::host::Line> line;
  if (!port.empty()) {
    line = open_line(port, image.value(), options);
  }
  ptzctl::Session session(line.get(), *module.value());
  session.first_speed = options.speed;
  session.reply_wait = options.reply_wait;
  session.interrupted = [] { return ptzctl::stop_signal() != 0; };
  const std::vector<int> cameras =
      options.addresses.empty() ? std::vector<int>{ptzctl::MIN_ADDRESS} : options.addresses;
  ptzctl::Runner runner(session, simulation.get(), line ? cameras : std::vector<int>{});
  session.between_slices = [&runner] { runner.suspend(); };
  if (!options.interactive) {
    session.progress = [&runner](const std::string& text) {
      static_cast<void>(runner.emit("      " + text + "\n"));
    };
  }
  if (!options.interactive) {
    static_cast<void>(runner.emit(
        "ptzctl: module " + module_path + ", line " +
        (port.empty() ? "(none)" : port + (options.simulate ? " (simulated camera)" : "")) + "\n"));
  }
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

    if (runner.ended()) {
      // A camera refused at the start: nothing more runs.
    } else if (options.interactive) {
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
  if (options.interactive && session.line_lost()) {
    std::fprintf(stderr, "ptzctl: the line went away (%s)\n", session.line_lost()->c_str());
  }
  if (!ptzctl::stop_on_exit(session) || session.line_lost()) {
    status = cli::EXIT_FAILED;
  }
  if (simulation && runner.output_error() == 0) {
    static_cast<void>(simulation->collect(session.fd()));
    simulation->tick();
    std::printf("%swhat the camera saw:\n%s", options.interactive ? "" : "\n",
                pelco::summary_text(simulation->monitor()).c_str());
  }
  if (runner.failed()) {
    status = status == cli::EXIT_OK && runner.only_unanswered() ? ptzctl::EXIT_UNANSWERED
                                                                : cli::EXIT_FAILED;
  }
  if (runner.output_error() != 0) {
    // Told once, with the reason of the write that first failed.
    output_told = true;
    static_cast<void>(std::fclose(stdout));  // NOLINT(*-owning-memory): the stream, once
    return cli::write_error(TOOL, runner.output_error());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A closed pipe on standard output is a write error to report, not a
  // silent death.
  std::signal(SIGPIPE, SIG_IGN);
  const Options options = ptzctl::parse_options(argc, argv);
  int status = cli::EXIT_FAILED;
  try {
    status = run(options);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "ptzctl: %s\n", error.what());
  }
  if (!output_told) {
    status = cli::finish_output(TOOL, status);
  }
  if (const int signal_number = ptzctl::stop_signal(); signal_number != 0) {
    // Ended by a signal: the camera is stopped, now end as that signal.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  }
  return status;
}
