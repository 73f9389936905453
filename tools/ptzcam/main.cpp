// ptzcam: a virtual Pelco D camera and bus monitor. It listens on a
// pseudo-terminal, a serial device or a captured byte stream, frames and
// decodes what crosses the line, and keeps a simulated camera per address.
// It also records a line with its timing and sends a recording back out.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture.hpp"
#include "cli.hpp"
#include "monitor.hpp"
#include "serial.hpp"

namespace {

constexpr std::string_view TOOL = "ptzcam";
constexpr unsigned DEFAULT_BAUD = 2400;
constexpr std::size_t READ_SIZE = 1U << 16U;
// Output is written out in pieces of about this size.
constexpr std::size_t OUTPUT_CHUNK = 1U << 16U;
// A live line quiet this long ends a run of noise, so it is shown.
constexpr int QUIET_MS = 250;
// How often a replay into a pseudo-terminal looks for its reader.
constexpr int OPENER_POLL_MS = 50;
constexpr double MAX_SPEED_UP = 1000.0;

volatile std::sig_atomic_t stop_signal = 0;
// The signal mask to wait with: the stop signals are blocked from the start
// (so one that comes while a line is being opened is not lost) and let in
// only while waiting.
sigset_t waiting_mask;

extern "C" void on_stop_signal(int signal_number) { stop_signal = signal_number; }

// A failure to write standard output: reported as coreutils do.
struct OutputError {
  int error;
};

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
  bool states = false;
  bool quiet = false;
  bool hex = false;
  std::optional<int> address;
  TimeMode time = TimeMode::START;
  Color color = Color::AUTO;
};

void usage() {
  std::fputs(
      "usage: ptzcam --pty [--link PATH] | --device PATH [--baud N] | --input FILE|-\n"
      "              [--record FILE] [--json | --hex] [--states] [--quiet]\n"
      "              [--address N] [--time start|delta|wall] [--color[=WHEN]]\n"
      "       ptzcam --replay FILE (--device PATH [--baud N] | --pty [--link PATH])\n"
      "              [--speed-up N]\n"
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
      "  -j, --json           one JSON object per line: each frame with the command and\n"
      "                       the camera after it, then the summary\n"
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
      "  -h, --help           this help\n"
      "  -V, --version        the version\n"
      "\n"
      "It stops at the end of the input, or on SIGINT, SIGTERM or SIGHUP, with a summary:\n"
      "  frames      good frames, per camera address\n"
      "  damaged     frames of seven bytes from a sync byte whose checksum is wrong\n"
      "  cut short   frames that a new sync byte or the end of the input cut off\n"
      "              before their seventh byte\n"
      "  noise       bytes outside any frame, and the runs they came in\n"
      "\n"
      "Exit status: 0 done; 1 a line or file error (the line went away, it is in use,\n"
      "the output could not be written); 2 a bad option (nothing was opened).\n",
      stdout);
}

double parse_speed_up(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !(value >= 0.001 && value <= MAX_SPEED_UP)) {
    cli::usage_error(
        TOOL, std::string("--speed-up takes a number from 0.001 to 1000, not '") + text + "'");
  }
  return value;
}

Options parse_options(int argc, char** argv) {
  enum : int { OPT_COLOR = 256 };
  static const std::array<option, 20> longs{{
      {"pty", no_argument, nullptr, 'p'},
      {"link", required_argument, nullptr, 'l'},
      {"device", required_argument, nullptr, 'd'},
      {"baud", required_argument, nullptr, 'b'},
      {"input", required_argument, nullptr, 'i'},
      {"record", required_argument, nullptr, 'r'},
      {"replay", required_argument, nullptr, 'R'},
      {"speed-up", required_argument, nullptr, 'S'},
      {"json", no_argument, nullptr, 'j'},
      {"hex", no_argument, nullptr, 'x'},
      {"states", no_argument, nullptr, 's'},
      {"quiet", no_argument, nullptr, 'q'},
      {"address", required_argument, nullptr, 'a'},
      {"time", required_argument, nullptr, 't'},
      {"color", optional_argument, nullptr, OPT_COLOR},
      {"colour", optional_argument, nullptr, OPT_COLOR},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  }};
  Options options;
  opterr = 0;
  for (;;) {
    const int previous = optind;
    const int opt = ::getopt_long(argc, argv, ":pl:d:b:i:r:R:S:jxsqa:t:hV", longs.data(), nullptr);
    if (opt == -1) {
      break;
    }
    const std::string given = previous < argc ? argv[previous] : "";
    switch (opt) {
      case 'p':
        options.pty = true;
        break;
      case 'l':
        options.link = optarg;
        break;
      case 'd':
        options.device = optarg;
        break;
      case 'b': {
        const auto baud = cli::parse_integer(optarg, 1, 4000000);
        if (!baud || !pelco::baud_code(static_cast<unsigned>(*baud))) {
          std::string supported;
          for (const unsigned rate : pelco::supported_bauds()) {
            supported += " " + std::to_string(rate);
          }
          cli::usage_error(TOOL, std::string("unsupported baud rate '") + optarg +
                                     "' (supported:" + supported + ")");
        }
        options.baud = static_cast<unsigned>(*baud);
        break;
      }
      case 'i':
        options.input = optarg;
        break;
      case 'r':
        options.record = optarg;
        break;
      case 'R':
        options.replay = optarg;
        break;
      case 'S':
        options.speed_up = parse_speed_up(optarg);
        break;
      case 'j':
        options.json = true;
        break;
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
        const auto address = cli::parse_integer(optarg, 0, 255);
        if (!address) {
          cli::usage_error(TOOL, std::string("--address takes 0 to 255, not '") + optarg + "'");
        }
        options.address = static_cast<int>(*address);
        break;
      }
      case 't': {
        const std::string_view mode = optarg;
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
        const std::string_view when = optarg == nullptr ? "always" : optarg;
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
      case 'h':
        usage();
        std::exit(cli::finish_output(TOOL, cli::EXIT_OK));
      case 'V':
        cli::print_version(TOOL);
        std::exit(cli::finish_output(TOOL, cli::EXIT_OK));
      case ':':
        cli::usage_error(TOOL, "option '" + given + "' needs a value");
      default:
        cli::usage_error(TOOL, "unknown option '" + given + "'");
    }
  }
  if (optind < argc) {
    cli::usage_error(TOOL, std::string("unexpected argument '") + argv[optind] + "'");
  }
  if (options.replay) {
    if (options.pty == !options.device.empty() || options.input) {
      cli::usage_error(TOOL, "--replay sends into one of --device PATH and --pty");
    }
    if (options.record || options.json || options.hex || options.states || options.address) {
      cli::usage_error(TOOL, "--replay only sends: it takes no display or --record options");
    }
  } else {
    const int sources =
        (options.pty ? 1 : 0) + (options.device.empty() ? 0 : 1) + (options.input ? 1 : 0);
    if (sources != 1) {
      cli::usage_error(TOOL, "give exactly one of --pty, --device and --input");
    }
    if (options.record && options.input) {
      cli::usage_error(TOOL, "--record keeps a live line: use it with --pty or --device");
    }
    if (options.speed_up != 1.0) {
      cli::usage_error(TOOL, "--speed-up goes with --replay");
    }
  }
  if (!options.link.empty() && !options.pty) {
    cli::usage_error(TOOL, "--link goes with --pty");
  }
  if (options.json && options.hex) {
    cli::usage_error(TOOL, "choose one of --json and --hex");
  }
  return options;
}

std::uint64_t wall_clock_us() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000U +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
}

// Standard output, written in large pieces; a live line flushes after each
// read so a program reading the pipe sees each frame as it comes.
class Output {
 public:
  Output() { text_.reserve(OUTPUT_CHUNK * 2); }

  std::string& text() { return text_; }
  void line_done() {
    text_ += '\n';
    if (text_.size() >= OUTPUT_CHUNK) {
      write_out();
    }
  }
  void flush() {
    write_out();
    errno = 0;
    if (std::fflush(stdout) != 0) {
      throw OutputError{errno};
    }
  }

 private:
  void write_out() {
    if (text_.empty()) {
      return;
    }
    errno = 0;
    const std::size_t written = std::fwrite(text_.data(), 1, text_.size(), stdout);
    if (written != text_.size() || std::ferror(stdout) != 0) {
      throw OutputError{errno};
    }
    text_.clear();
  }

  std::string text_;
};

// What ptzcam prints for each event, in the form the options ask for.
class Display {
 public:
  Display(const Options& options, Output& output)
      : options_(options), output_(output), color_(use_color(options.color)) {}

  // Where times count from, for --time wall.
  void set_wall_start(std::uint64_t wall_us) {
    const auto seconds = static_cast<std::time_t>(wall_us / 1000000U);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    wall_day_offset_ = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                       static_cast<double>(wall_us % 1000000U) / 1e6;
  }

  void event(const pelco::MonitorEvent& event) {
    if (options_.quiet || options_.hex || !wanted(event)) {
      return;
    }
    std::string& out = output_.text();
    if (options_.json) {
      json_.append(out, event);
      output_.line_done();
      return;
    }
    const bool bad =
        event.raw.kind == pelco::FramerEvent::DAMAGED || event.raw.kind == pelco::FramerEvent::CUT;
    if (bad && color_) {
      out += "\033[31m";
    }
    append_time(event.time);
    pelco::append_event_text(out, event);
    if (bad && color_) {
      out += "\033[0m";
    }
    output_.line_done();
    if (options_.states && event.camera != nullptr) {
      out += "          ";
      out += pelco::camera_line(event.decoded->address, *event.camera);
      output_.line_done();
    }
  }

  // Bytes as they arrived, for --hex: a line for each read from a live
  // line or each record of a recording (16 bytes at most a line).
  void bytes(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t) {
    if (!options_.hex || options_.quiet) {
      return;
    }
    for (std::size_t at = 0; at < bytes.size(); at += HEX_PER_LINE) {
      hex_line(bytes.subspan(at, std::min(HEX_PER_LINE, bytes.size() - at)), offset + at, t);
    }
  }

  // A stream with no arrival times of its own: full lines of 16, each timed
  // by its last byte at `seconds_per_byte`.
  void stream_bytes(std::span<const std::uint8_t> bytes, double seconds_per_byte) {
    if (!options_.hex || options_.quiet) {
      return;
    }
    for (const std::uint8_t byte : bytes) {
      pending_hex_.push_back(byte);
      if (pending_hex_.size() == HEX_PER_LINE) {
        end_stream_bytes(seconds_per_byte);
      }
    }
  }
  void end_stream_bytes(double seconds_per_byte) {
    if (!pending_hex_.empty()) {
      const std::uint64_t end = stream_offset_ + pending_hex_.size();
      hex_line(pending_hex_, stream_offset_, static_cast<double>(end) * seconds_per_byte);
      stream_offset_ = end;
      pending_hex_.clear();
    }
  }

  void notice(const std::string& text) {
    if (!options_.json) {
      output_.text() += text;
      output_.line_done();
    }
  }

  void listening(const std::string& path, const std::string& link) {
    if (options_.json) {
      const pelco::Json value{{"event", "listening"},
                              {"path", path},
                              {"link", link.empty() ? pelco::Json(nullptr) : pelco::Json(link)}};
      output_.text() += value.dump();
    } else {
      output_.text() += "ptzcam: camera line ready, host opens " + path +
                        (link.empty() ? "" : " (linked at " + link + ")");
    }
    output_.line_done();
    output_.flush();
  }

  void summary(const pelco::Monitor& monitor) {
    if (options_.json) {
      output_.text() += pelco::summary_json(monitor).dump();
      output_.line_done();
    } else {
      output_.text() += pelco::summary_text(monitor);
    }
    output_.flush();
  }

 private:
  static bool use_color(Color color) {
    if (color == Color::AUTO) {
      const char* const no_color = std::getenv("NO_COLOR");
      return ::isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || *no_color == '\0');
    }
    return color == Color::ALWAYS;
  }

  bool wanted(const pelco::MonitorEvent& event) const {
    if (!options_.address) {
      return true;
    }
    const pelco::FramerEvent& raw = event.raw;
    if (raw.kind == pelco::FramerEvent::NOISE || raw.shown_count < 2) {
      return false;
    }
    return raw.shown[1] == *options_.address;
  }

  void append_time(double t) {
    std::string& out = output_.text();
    switch (options_.time) {
      case TimeMode::START:
        pelco::append_seconds(out, t, 8);
        out += "  ";
        return;
      case TimeMode::DELTA: {
        std::string delta = "+";
        pelco::append_seconds(delta, t - previous_, 0);
        out.append(delta.size() < 8 ? 8 - delta.size() : 0, ' ');
        out += delta;
        out += "  ";
        previous_ = t;
        return;
      }
      case TimeMode::WALL: {
        // HH:MM:SS.mmm
        const auto ms = static_cast<long long>((wall_day_offset_ + t) * 1000.0) % (24LL * 3600000);
        const std::array<long long, 4> parts{ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                                             ms % 1000};
        std::array<char, 12> text{};
        for (std::size_t i = 0; i < 3; ++i) {
          text[3 * i] = static_cast<char>('0' + parts[i] / 10);
          text[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
          text[3 * i + 2] = i < 2 ? ':' : '.';
        }
        text[9] = static_cast<char>('0' + parts[3] / 100);
        text[10] = static_cast<char>('0' + parts[3] / 10 % 10);
        text[11] = static_cast<char>('0' + parts[3] % 10);
        out.append(text.data(), text.size());
        out += "  ";
        return;
      }
    }
  }

  static constexpr std::size_t HEX_PER_LINE = 16;

  void hex_line(std::span<const std::uint8_t> bytes, std::uint64_t offset, double t) {
    append_time(t);
    // The offset in eight hex digits (more when it needs them).
    constexpr std::string_view DIGITS = "0123456789abcdef";
    std::array<char, 16> where{};
    std::size_t start = where.size();
    do {
      where[--start] = DIGITS[offset & 0xFU];
      offset >>= 4U;
    } while (offset != 0 || start > where.size() - 8);
    output_.text().append(where.data() + start, where.size() - start);
    output_.text() += "  ";
    pelco::append_hex_bytes(output_.text(), bytes.data(), bytes.size());
    output_.line_done();
  }

  const Options& options_;
  Output& output_;
  bool color_;
  pelco::EventJsonWriter json_;
  std::vector<std::uint8_t> pending_hex_;
  std::uint64_t stream_offset_ = 0;
  double previous_ = 0.0;
  double wall_day_offset_ = 0.0;
};

void install_signal_handlers() {
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGINT);
  sigaddset(&stop_set, SIGTERM);
  sigaddset(&stop_set, SIGHUP);
  // Blocked except while waiting in ppoll, so a signal never slips in
  // between the check and the wait.
  sigset_t unblocked;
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
  waiting_mask = unblocked;
}

class Clock {
 public:
  [[nodiscard]] double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  [[nodiscard]] std::uint64_t micros() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Reads a live line until a stop signal or until the line goes away.
// Returns why the line went, or "" for a stop signal.
std::string listen(int fd, pelco::Monitor& monitor, Display& display, Output& output,
                   pelco::CaptureWriter* recorder) {
  const sigset_t& unblocked = waiting_mask;
  const Clock clock;
  std::vector<std::uint8_t> buffer(READ_SIZE);
  std::uint64_t offset = 0;
  pollfd wanted{fd, POLLIN, 0};
  bool draining = false;
  std::string gone;
  for (;;) {
    wanted.revents = 0;
    // Once stopped, take what is already on the line and go.
    const timespec no_wait{0, 0};
    const timespec quiet{0, QUIET_MS * 1000000L};
    const int ready = ::ppoll(&wanted, 1, draining ? &no_wait : &quiet, &unblocked);
    if (ready < 0 && errno != EINTR) {
      throw pelco::LineError("waiting for the line: " + pelco::errno_text(errno));
    }
    if (ready > 0) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        const auto bytes = std::span(buffer.data(), static_cast<std::size_t>(got));
        const std::uint64_t micros = clock.micros();
        const double now = static_cast<double>(micros) / 1e6;
        if (recorder != nullptr) {
          recorder->add(micros, bytes);
        }
        display.bytes(bytes, offset, now);
        offset += bytes.size();
        monitor.feed(bytes, now);
        output.flush();
        continue;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      // End of file or an error on a terminal line: the other end hung up
      // or the adapter was pulled out.
      gone = got == 0 ? std::string("the line hung up") : pelco::errno_text(errno);
      break;
    }
    if (ready == 0) {
      monitor.quiet(clock.seconds());
      output.flush();
    }
    if (draining) {
      break;
    }
    if (stop_signal != 0) {
      draining = true;
    }
  }
  monitor.finish(clock.seconds());
  return gone;
}

// Reads a captured stream to its end: a recording with its own times, or
// raw bytes timed as they would arrive at the given speed.
void decode_input(int fd, const std::string& name, const Options& options, pelco::Monitor& monitor,
                  Display& display) {
  // A file does not wait: the stop signals are let in throughout.
  sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
  const std::vector<std::uint8_t> head = pelco::read_up_to(fd, pelco::CAPTURE_MAGIC.size(), name);
  if (std::string_view(reinterpret_cast<const char*>(head.data()), head.size()) ==
      pelco::CAPTURE_MAGIC) {
    pelco::CaptureReader reader(fd, name, head);
    display.set_wall_start(reader.start_wall_us());
    pelco::CaptureRecord record;
    std::uint64_t offset = 0;
    double t = 0.0;
    while (stop_signal == 0 && reader.next(record)) {
      t = static_cast<double>(record.time_us) / 1e6;
      display.bytes(record.bytes, offset, t);
      offset += record.bytes.size();
      monitor.feed(record.bytes, t);
    }
    monitor.finish(t);
    return;
  }
  display.set_wall_start(wall_clock_us());
  monitor.time_by_line_speed(options.baud);
  const double seconds_per_byte = 10.0 / static_cast<double>(options.baud);
  std::vector<std::uint8_t> buffer(READ_SIZE);
  std::uint64_t offset = 0;
  const auto take = [&](std::span<const std::uint8_t> bytes) {
    display.stream_bytes(bytes, seconds_per_byte);
    offset += bytes.size();
    monitor.feed(bytes, 0.0);
  };
  take(head);
  while (stop_signal == 0 && head.size() == pelco::CAPTURE_MAGIC.size()) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw pelco::LineError("cannot read " + name + ": " + pelco::errno_text(errno));
    }
    if (got == 0) {
      break;
    }
    take(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  display.end_stream_bytes(seconds_per_byte);
  monitor.finish(static_cast<double>(offset) * seconds_per_byte);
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

// The symbolic link beside a pseudo-terminal, removed however ptzcam ends.
class Link {
 public:
  Link(const std::string& target, std::string link) : link_(std::move(link)) {
    if (!link_.empty()) {
      make_link(target, link_);
    }
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() {
    if (!link_.empty()) {
      ::unlink(link_.c_str());
    }
  }

 private:
  std::string link_;
};

void write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      if (stop_signal != 0) {
        return;
      }
      continue;
    }
    if (written < 0) {
      throw pelco::LineError("writing to the line: " + pelco::errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

// Waits until a reader opens the slave side of `master` (while no one has
// it open, the master reports a hang-up). False on a stop signal.
bool wait_for_opener(int master, const sigset_t& unblocked) {
  for (;;) {
    pollfd wanted{master, POLLOUT, 0};
    const timespec step{0, OPENER_POLL_MS * 1000000L};
    const int ready = ::ppoll(&wanted, 1, &step, &unblocked);
    if (stop_signal != 0) {
      return false;
    }
    if (ready > 0 && (wanted.revents & POLLHUP) == 0) {
      return true;
    }
    if (ready == 0 || (ready > 0 && (wanted.revents & POLLHUP) != 0)) {
      ::nanosleep(&step, nullptr);
    }
  }
}

// Until the reader closes the slave side of `master`, or a stop signal.
void wait_for_close(int master, const sigset_t& unblocked) {
  while (stop_signal == 0) {
    pollfd wanted{master, POLLIN, 0};
    std::array<std::uint8_t, 256> discard{};
    if (::ppoll(&wanted, 1, nullptr, &unblocked) > 0) {
      if ((wanted.revents & POLLHUP) != 0) {
        return;
      }
      if ((wanted.revents & POLLIN) != 0 && ::read(master, discard.data(), discard.size()) <= 0) {
        return;
      }
    }
  }
}

// Sends a recording into `fd` at its timing, sped up. Returns the bytes sent.
std::uint64_t send_recording(int fd, pelco::CaptureReader& reader, double speed_up,
                             const sigset_t& unblocked) {
  pelco::CaptureRecord record;
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t sent = 0;
  while (stop_signal == 0 && reader.next(record)) {
    const auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(
                                 static_cast<double>(record.time_us) / speed_up));
    for (;;) {
      const auto left = due - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero() || stop_signal != 0) {
        break;
      }
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec wait{static_cast<std::time_t>(ns / 1000000000),
                          static_cast<long>(ns % 1000000000)};
      ::ppoll(nullptr, 0, &wait, &unblocked);
    }
    if (stop_signal != 0) {
      break;
    }
    write_all(fd, record.bytes);
    sent += record.bytes.size();
  }
  return sent;
}

// A file descriptor closed however the function that opened it ends.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) {
      throw pelco::LineError("cannot open " + path + ": " + pelco::errno_text(errno));
    }
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd_); }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

int replay(const Options& options, Output& output) {
  const sigset_t& unblocked = waiting_mask;
  // The recording is checked before any line is opened.
  const OpenFile file(*options.replay);
  pelco::CaptureReader reader(file.fd(), *options.replay);
  std::uint64_t sent = 0;
  if (options.pty) {
    pelco::Pty pty = pelco::open_pty();
    const Link link(pty.path, options.link);
    // Our own slave is closed, so the master shows when the reader comes
    // and goes. The line stays raw: the settings live with the terminal.
    ::close(pty.slave);
    pty.slave = -1;
    output.text() += "ptzcam: replay line ready, reader opens " + pty.path;
    output.line_done();
    output.flush();
    if (wait_for_opener(pty.master, unblocked)) {
      sent = send_recording(pty.master, reader, options.speed_up, unblocked);
      wait_for_close(pty.master, unblocked);
    }
  } else {
    const pelco::ExclusiveLine line(options.device, *pelco::baud_code(options.baud));
    sent = send_recording(line.fd(), reader, options.speed_up, unblocked);
    // Until the last byte has left, so the restored settings do not cut it.
    ::tcdrain(line.fd());
  }
  output.text() += "ptzcam: replayed " + std::to_string(sent) + " bytes from " + *options.replay;
  output.line_done();
  output.flush();
  return cli::EXIT_OK;
}

int run(const Options& options, Output& output) {
  if (options.replay) {
    return replay(options, output);
  }
  Display display(options, output);
  pelco::Monitor monitor([&display](const pelco::MonitorEvent& event) { display.event(event); });
  std::unique_ptr<pelco::CaptureWriter> recorder;
  const std::uint64_t start_wall = wall_clock_us();
  if (options.record) {
    recorder = std::make_unique<pelco::CaptureWriter>(*options.record, start_wall);
  }
  std::string gone;
  std::string line_name;
  if (options.pty) {
    const pelco::Pty pty = pelco::open_pty();
    const Link link(pty.path, options.link);
    display.set_wall_start(start_wall);
    display.listening(pty.path, options.link);
    gone = listen(pty.master, monitor, display, output, recorder.get());
    line_name = pty.path;
  } else if (!options.device.empty()) {
    const pelco::ExclusiveLine line(options.device, *pelco::baud_code(options.baud));
    display.set_wall_start(start_wall);
    display.notice("ptzcam: listening on " + options.device + " at " +
                   std::to_string(options.baud) + " baud, 8N1");
    output.flush();
    gone = listen(line.fd(), monitor, display, output, recorder.get());
    line_name = options.device;
  } else {
    int fd = STDIN_FILENO;
    const std::string name = *options.input == "-" ? "standard input" : *options.input;
    if (*options.input != "-") {
      fd = ::open(options.input->c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        throw pelco::LineError("cannot open " + *options.input + ": " + pelco::errno_text(errno));
      }
    }
    try {
      decode_input(fd, name, options, monitor, display);
    } catch (...) {
      if (fd != STDIN_FILENO) {
        ::close(fd);
      }
      throw;
    }
    if (fd != STDIN_FILENO) {
      ::close(fd);
    }
  }
  if (recorder) {
    recorder->close();
  }
  display.summary(monitor);
  if (!gone.empty()) {
    std::fprintf(stderr, "ptzcam: %s: the line went away: %s\n", line_name.c_str(), gone.c_str());
    return cli::EXIT_FAILED;
  }
  return cli::EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is a write error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  static std::array<char, OUTPUT_CHUNK> stdout_buffer{};
  std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size());
  const Options options = parse_options(argc, argv);
  install_signal_handlers();
  Output output;
  int status = cli::EXIT_OK;
  try {
    status = run(options, output);
  } catch (const OutputError& error) {
    std::fprintf(stderr, "ptzcam: write error: %s\n",
                 error.error != 0 ? std::strerror(error.error) : "output lost");
    return cli::EXIT_FAILED;
  } catch (const std::exception& error) {
    try {
      output.flush();
    } catch (const OutputError&) {
    }
    std::fprintf(stderr, "ptzcam: %s\n", error.what());
    return cli::finish_output(TOOL, cli::EXIT_FAILED);
  }
  return cli::finish_output(TOOL, status);
}
