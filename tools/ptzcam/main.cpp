// ptzcam: a virtual Pelco D camera and bus monitor. It listens on a
// pseudo-terminal, a serial device or a captured byte stream, frames and
// decodes what crosses the line, and keeps a simulated camera per address.
// It also records a line with its timing and sends a recording back out.
#include <poll.h>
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

#include "cli/cli.hpp"
#include "line/capture.hpp"
#include "line/descriptor.hpp"
#include "line/exclusive.hpp"
#include "line/pty.hpp"
#include "line/rs485.hpp"
#include "line/termios.hpp"
#include "pelco/monitor.hpp"
#include "pelco/position.hpp"
#include "ptzcam/answer.hpp"
#include "ptzcam/display.hpp"
#include "ptzcam/link.hpp"
#include "ptzcam/open_file.hpp"
#include "ptzcam/options.hpp"
#include "ptzcam/replay.hpp"
#include "ptzcam/signals.hpp"

namespace {

using ptzcam::Answerer;
using ptzcam::Display;
using ptzcam::Link;
using ptzcam::OpenFile;
using ptzcam::Options;
using ptzcam::Output;
using ptzcam::OUTPUT_CHUNK;
using ptzcam::OutputError;
using ptzcam::TOOL;

constexpr std::size_t READ_SIZE = 1U << 16U;
// A live line quiet this long ends a run of noise, so it is shown.
constexpr int QUIET_MS = 250;

std::uint64_t wall_clock_us() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000U +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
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

// Why listening ended early: the line went away, or the recording could
// not be written (said at once on standard error).
struct Ended {
  std::string line_gone;
  bool record_failed = false;
};

// Reports a recording that cannot be written the moment it fails, so a
// technician does not find out at the end of a long watch.
bool record_failed(const line::LineError& error) {
  std::fprintf(stderr, "ptzcam: %s\n", error.what());
  return true;
}

// Reads a live line until a stop signal, until the line goes away, or until
// the recording fails.
Ended listen(int fd, pelco::Monitor& monitor, Display& display, Output& output,
             line::CaptureWriter* recorder, Answerer* answerer) {
  const sigset_t& unblocked = ptzcam::waiting_mask();
  const Clock clock;
  std::vector<std::uint8_t> buffer(READ_SIZE);
  std::uint64_t offset = 0;
  pollfd wanted{fd, POLLIN, 0};
  bool draining = false;
  Ended ended;
  for (;;) {
    wanted.revents = 0;
    // Once stopped, take what is already on the line and go.
    const timespec no_wait{0, 0};
    const timespec quiet{0, QUIET_MS * 1000000L};
    const int ready = ::ppoll(&wanted, 1, draining ? &no_wait : &quiet, &unblocked);
    if (ready < 0 && errno != EINTR) {
      throw line::LineError("waiting for the line: " + line::errno_text(errno));
    }
    if (ready > 0) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        const auto bytes = std::span(buffer.data(), static_cast<std::size_t>(got));
        const std::uint64_t micros = clock.micros();
        const double now = static_cast<double>(micros) / 1e6;
        display.bytes(bytes, offset, now);
        offset += bytes.size();
        monitor.feed(bytes, now);
        if (answerer != nullptr) {
          answerer->send(fd);
        }
        output.flush();
        try {
          if (recorder != nullptr) {
            recorder->add(micros, bytes);
          }
        } catch (const line::LineError& error) {
          ended.record_failed = record_failed(error);
          break;
        }
        continue;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      // End of file or an error on a terminal line: the other end hung up
      // or the adapter was pulled out.
      ended.line_gone = got == 0 ? std::string("the line hung up") : line::errno_text(errno);
      break;
    }
    if (ready == 0) {
      monitor.quiet(clock.seconds());
      output.flush();
      // A quiet line is a good moment to put the recording on disk.
      try {
        if (recorder != nullptr) {
          recorder->flush();
        }
      } catch (const line::LineError& error) {
        ended.record_failed = record_failed(error);
        break;
      }
    }
    if (draining) {
      break;
    }
    if (ptzcam::stop_signal() != 0) {
      draining = true;
    }
  }
  monitor.finish(clock.seconds());
  return ended;
}

// A recording whose recorder was killed or whose disk filled up ends inside
// a record; what came before it is sound, so it is used, and said so.
void note_cut_short(const line::CaptureReader& reader, const std::string& name) {
  if (reader.cut_short() != 0) {
    std::fprintf(
        stderr,
        "ptzcam: note: %s ends inside a record (cut short); its last %zu bytes are left out\n",
        name.c_str(), reader.cut_short());
  }
}

// Reads a captured stream to its end: a recording with its own times, or
// raw bytes timed as they would arrive at the given speed.
void decode_input(int fd, const std::string& name, const Options& options, pelco::Monitor& monitor,
                  Display& display) {
  // A file does not wait: the stop signals are let in throughout.
  ptzcam::unblock_stop_signals();
  const std::vector<std::uint8_t> head = line::read_up_to(fd, line::CAPTURE_MAGIC.size(), name);
  if (std::string_view(reinterpret_cast<const char*>(head.data()), head.size()) ==
      line::CAPTURE_MAGIC) {
    line::CaptureReader reader(fd, name, head);
    display.set_wall_start(reader.start_wall_us());
    line::CaptureRecord record;
    std::uint64_t offset = 0;
    double t = 0.0;
    while (ptzcam::stop_signal() == 0 && reader.next(record)) {
      t = static_cast<double>(record.time_us) / 1e6;
      display.bytes(record.bytes, offset, t);
      offset += record.bytes.size();
      monitor.feed(record.bytes, t);
    }
    monitor.finish(t);
    note_cut_short(reader, name);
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
  while (ptzcam::stop_signal() == 0 && head.size() == line::CAPTURE_MAGIC.size()) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw line::LineError("cannot read " + name + ": " + line::errno_text(errno));
    }
    if (got == 0) {
      break;
    }
    take(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  display.end_stream_bytes(seconds_per_byte);
  monitor.finish(static_cast<double>(offset) * seconds_per_byte);
}

// Each --start dome put where it is said to be, as by its own replies:
// the only way into the monitor's cameras, which hear only the line.
void place_domes(const Options& options, pelco::Monitor& monitor) {
  for (const auto& [address, start] : options.starts) {
    const auto dome = static_cast<std::uint8_t>(address);
    for (const auto& frame :
         {pelco::position_frame(dome, pelco::EXT_REPLY_PAN, pelco::pan_word(start.pan)),
          pelco::position_frame(dome, pelco::EXT_REPLY_TILT, pelco::tilt_word(-start.tilt_below)),
          pelco::position_frame(dome, pelco::EXT_REPLY_ZOOM, pelco::zoom_word(start.zoom))}) {
      monitor.feed(frame, 0.0);
    }
  }
}

int run(const Options& options, Output& output) {
  Display display(options, output);
  // --quiet and --hex show no event: the monitor then has no one to tell.
  const bool shows = !(options.quiet || options.hex);
  Answerer answerer(options.mute);
  Answerer* const answering = options.answer ? &answerer : nullptr;
  bool placing = false;  // the domes put at their --start, which nobody sent
  pelco::Monitor monitor(!shows && answering == nullptr ? pelco::Monitor::Sink{}
                                                        : [&display, shows, answering, &placing](
                                                              const pelco::MonitorEvent& event) {
                                                            if (placing) {
                                                              return;
                                                            }
                                                            if (answering != nullptr) {
                                                              answering->heard(event);
                                                            }
                                                            if (shows) {
                                                              display.event(event);
                                                            }
                                                          });
  placing = true;
  place_domes(options, monitor);
  placing = false;
  monitor.on_interleaving(
      [&display](const pelco::Interleaving& found, double t) { display.interleaving(found, t); });
  std::unique_ptr<line::CaptureWriter> recorder;
  const std::uint64_t start_wall = wall_clock_us();
  if (options.record) {
    recorder = std::make_unique<line::CaptureWriter>(*options.record, start_wall);
  }
  Ended ended;
  std::string line_name;
  if (options.pty) {
    const line::Pty pty = line::open_pty();
    const Link link(pty.path, options.link);
    display.set_wall_start(start_wall);
    display.listening(pty.path, options.link);
    ended = listen(pty.master, monitor, display, output, recorder.get(), answering);
    line_name = pty.path;
  } else if (!options.device.empty()) {
    const line::ExclusiveLine line(options.device, *line::baud_code(options.baud));
    if (options.rs485) {
      line::enable_rs485(line.fd(), options.device);
    }
    display.set_wall_start(start_wall);
    display.notice("ptzcam: listening on " + options.device + " at " +
                   std::to_string(options.baud) + " baud, 8N1");
    output.flush();
    ended = listen(line.fd(), monitor, display, output, recorder.get(), answering);
    line_name = options.device;
  } else {
    std::optional<OpenFile> file;
    if (*options.input != "-") {
      file.emplace(*options.input);
    }
    decode_input(file ? file->fd() : STDIN_FILENO, file ? *options.input : "standard input",
                 options, monitor, display);
  }
  if (recorder && !ended.record_failed) {
    try {
      recorder->close();
    } catch (const line::LineError& error) {
      ended.record_failed = record_failed(error);
    }
  }
  display.summary(monitor);
  if (!ended.line_gone.empty()) {
    std::fprintf(stderr, "ptzcam: %s: the line went away: %s\n", line_name.c_str(),
                 ended.line_gone.c_str());
  }
  return ended.line_gone.empty() && !ended.record_failed ? cli::EXIT_OK : cli::EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is a write error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  static std::array<char, OUTPUT_CHUNK> stdout_buffer{};
  std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size());
  const Options options = ptzcam::parse_options(argc, argv);
  ptzcam::install_stop_signals();
  Output output;
  int status = cli::EXIT_OK;
  int cut_off_by = 0;
  try {
    if (options.replay) {
      cut_off_by = ptzcam::replay(options, output);
    } else {
      status = run(options, output);
    }
  } catch (const OutputError& error) {
    return cli::write_error(TOOL, error.error);
  } catch (const std::exception& error) {
    try {
      output.flush();
    } catch (const OutputError&) {
    }
    std::fprintf(stderr, "ptzcam: %s\n", error.what());
    return cli::finish_output(TOOL, cli::EXIT_FAILED);
  }
  status = cli::finish_output(TOOL, status);
  // A replay cut off ends as the signal asked, so a script that sent it
  // knows the recording did not go out whole.
  if (cut_off_by != 0 && status == cli::EXIT_OK) {
    ptzcam::end_by_signal(cut_off_by);
  }
  return status;
}
