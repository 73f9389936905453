// ptzcam: a virtual Pelco D camera and bus monitor. It listens on a
// pseudo-terminal, a serial device or a captured byte stream, frames and
// decodes what crosses the line, and keeps a simulated camera per address.
#include <poll.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor.hpp"
#include "serial.hpp"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr unsigned DEFAULT_BAUD = 2400;
// A byte on an 8N1 line is ten bits long: start, eight data bits, stop.
constexpr double BITS_PER_BYTE = 10.0;

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int signal_number) { stop_signal = signal_number; }

struct Options {
  bool pty = false;
  std::string link;
  std::string device;
  std::optional<std::string> input;
  unsigned baud = DEFAULT_BAUD;
  bool json = false;
  bool states = false;
};

void usage(std::FILE* out) {
  std::fputs(
      "usage: ptzcam (--pty [--link PATH] | --device PATH [--baud N] | --input FILE|-)\n"
      "              [--json] [--states]\n"
      "  --pty          listen on a new pseudo-terminal; its path is printed for the host\n"
      "  --link PATH    also put a symbolic link to it at PATH (removed at exit)\n"
      "  --device PATH  listen on a serial device, set up raw 8N1\n"
      "  --baud N       line speed of the device (default 2400); for --input, the speed\n"
      "                 the stream's times are worked out at\n"
      "  --input FILE   decode a captured byte stream (- for standard input)\n"
      "  --json         one JSON object per frame: the command and the camera after it\n"
      "  --states       after each frame, the camera's state in words\n"
      "Stops at the end of the input, or on SIGINT or SIGTERM, with a summary.\n",
      out);
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "ptzcam: %s\n", message.c_str());
  usage(stderr);
  std::exit(EXIT_USAGE);
}

Options parse_options(int argc, char** argv) {
  Options options;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        usage_error(std::string(arg) + " needs a value");
      }
      return std::string(args[++i]);
    };
    if (arg == "--pty") {
      options.pty = true;
    } else if (arg == "--link") {
      options.link = value();
    } else if (arg == "--device") {
      options.device = value();
    } else if (arg == "--baud") {
      const std::string text = value();
      char* end = nullptr;
      const unsigned long baud = std::strtoul(text.c_str(), &end, 10);
      if (end == text.c_str() || *end != '\0' || !pelco::baud_code(static_cast<unsigned>(baud))) {
        std::string supported;
        for (const unsigned rate : pelco::supported_bauds()) {
          supported += " " + std::to_string(rate);
        }
        std::fprintf(stderr, "ptzcam: unsupported baud rate %s (supported:%s)\n", text.c_str(),
                     supported.c_str());
        std::exit(EXIT_USAGE);
      }
      options.baud = static_cast<unsigned>(baud);
    } else if (arg == "--input") {
      options.input = value();
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--states") {
      options.states = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      std::exit(EXIT_SUCCESS);
    } else {
      usage_error("unknown option " + std::string(arg));
    }
  }
  const int sources =
      (options.pty ? 1 : 0) + (options.device.empty() ? 0 : 1) + (options.input ? 1 : 0);
  if (sources != 1) {
    usage_error("give exactly one of --pty, --device and --input");
  }
  if (!options.link.empty() && !options.pty) {
    usage_error("--link goes with --pty");
  }
  return options;
}

class Output {
 public:
  explicit Output(const Options& options) : options_(options) {}

  void event(const pelco::MonitorEvent& event) const {
    if (options_.json) {
      std::printf("%s\n", pelco::event_json(event).dump().c_str());
      return;
    }
    std::printf("%s\n", pelco::event_line(event).c_str());
    if (options_.states && event.camera != nullptr) {
      std::printf("          %s\n",
                  pelco::camera_line(event.decoded->address, *event.camera).c_str());
    }
  }

  void listening(const std::string& path, const std::string& link) const {
    if (options_.json) {
      pelco::json::Value value;
      value.set("event", "listening");
      value.set("path", path);
      value.set("link", link.empty() ? pelco::json::Value(nullptr) : pelco::json::Value(link));
      std::printf("%s\n", value.dump().c_str());
    } else {
      std::printf("ptzcam: camera line ready, host opens %s%s%s\n", path.c_str(),
                  link.empty() ? "" : " (linked at ", link.empty() ? "" : (link + ")").c_str());
    }
    std::fflush(stdout);
  }

  void summary(const pelco::Monitor& monitor) const {
    if (options_.json) {
      std::printf("%s\n", pelco::summary_json(monitor).dump().c_str());
    } else {
      std::printf("%s", pelco::summary_text(monitor).c_str());
    }
    std::fflush(stdout);
  }

 private:
  const Options& options_;
};

void install_signal_handlers(sigset_t& unblocked) {
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGINT);
  sigaddset(&stop_set, SIGTERM);
  sigaddset(&stop_set, SIGHUP);
  // Blocked except while waiting in ppoll, so a signal never slips in
  // between the check and the wait.
  sigprocmask(SIG_BLOCK, &stop_set, &unblocked);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
  sigdelset(&unblocked, SIGINT);
  sigdelset(&unblocked, SIGTERM);
  sigdelset(&unblocked, SIGHUP);
}

// Reads a live line until a stop signal. Times are seconds since the start.
void listen(int fd, pelco::Monitor& monitor) {
  sigset_t unblocked;
  install_signal_handlers(unblocked);
  const auto start = std::chrono::steady_clock::now();
  const auto now = [start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::array<std::uint8_t, 4096> buffer{};
  pollfd wanted{fd, POLLIN, 0};
  bool draining = false;
  for (;;) {
    wanted.revents = 0;
    // Once stopped, take what is already on the line and go.
    const timespec no_wait{0, 0};
    const int ready = ::ppoll(&wanted, 1, draining ? &no_wait : nullptr, &unblocked);
    if (ready < 0 && errno != EINTR) {
      throw pelco::LineError("waiting for the line: " + pelco::errno_text(errno));
    }
    if (ready > 0 && (wanted.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        monitor.feed(std::span(buffer.data(), static_cast<std::size_t>(got)), now());
        continue;
      }
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;  // the line has gone
      }
    }
    if (draining) {
      break;
    }
    if (stop_signal != 0) {
      draining = true;
    }
  }
  monitor.finish(now());
}

// Reads a captured stream to its end. A byte's time is when it would have
// arrived at the given speed.
void replay(int fd, unsigned baud, pelco::Monitor& monitor) {
  sigset_t unblocked;
  install_signal_handlers(unblocked);
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  std::array<std::uint8_t, 4096> buffer{};
  std::uint64_t offset = 0;
  const auto time_at = [baud](std::uint64_t bytes) {
    return static_cast<double>(bytes) * BITS_PER_BYTE / static_cast<double>(baud);
  };
  while (stop_signal == 0) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw pelco::LineError("reading the input: " + pelco::errno_text(errno));
    }
    if (got == 0) {
      break;
    }
    // Fed a byte at a time so each frame carries the time of its last byte.
    for (ssize_t i = 0; i < got; ++i) {
      ++offset;
      monitor.feed(std::span(&buffer[static_cast<std::size_t>(i)], 1), time_at(offset));
    }
  }
  monitor.finish(time_at(offset));
}

void make_link(const std::string& target, const std::string& link) {
  struct stat existing {};
  if (::lstat(link.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      throw pelco::LineError("cannot link " + link + ": it exists and is not a symbolic link");
    }
    ::unlink(link.c_str());
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    throw pelco::LineError("cannot link " + link + ": " + pelco::errno_text(errno));
  }
}

int run(const Options& options) {
  const Output output(options);
  pelco::Monitor monitor([&output](const pelco::MonitorEvent& event) { output.event(event); });
  if (options.pty) {
    const pelco::Pty pty = pelco::open_pty();
    if (!options.link.empty()) {
      make_link(pty.path, options.link);
    }
    output.listening(pty.path, options.link);
    try {
      listen(pty.master, monitor);
    } catch (...) {
      if (!options.link.empty()) {
        ::unlink(options.link.c_str());
      }
      throw;
    }
    if (!options.link.empty()) {
      ::unlink(options.link.c_str());
    }
  } else if (!options.device.empty()) {
    const int fd = pelco::open_device(options.device);
    try {
      pelco::configure_raw(fd, *pelco::baud_code(options.baud), CS8);
    } catch (const pelco::LineError& error) {
      ::close(fd);
      throw pelco::LineError(options.device + ": " + error.what());
    }
    if (!options.json) {
      std::printf("ptzcam: listening on %s at %u baud, 8N1\n", options.device.c_str(),
                  options.baud);
      std::fflush(stdout);
    }
    listen(fd, monitor);
    ::close(fd);
  } else {
    int fd = STDIN_FILENO;
    if (*options.input != "-") {
      fd = ::open(options.input->c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        throw pelco::LineError("cannot open " + *options.input + ": " + pelco::errno_text(errno));
      }
    }
    replay(fd, options.baud, monitor);
    if (fd != STDIN_FILENO) {
      ::close(fd);
    }
  }
  output.summary(monitor);
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line, so a script reading the pipe sees each frame as it comes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options options = parse_options(argc, argv);
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ptzcam: %s\n", error.what());
    return EXIT_FAILURE;
  }
}
