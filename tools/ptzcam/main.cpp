// ptzcam: a virtual Pelco D camera and bus monitor. It listens on a
// pseudo-terminal, a serial device or a captured byte stream, frames and
// decodes what crosses the line, and keeps a simulated camera per address.
// It also records a line with its timing and sends a recording back out.
#include <fcntl.h>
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
#include "display.hpp"
#include "monitor.hpp"
#include "options.hpp"
#include "serial.hpp"

namespace {

using ptzcam::Display;
using ptzcam::Options;
using ptzcam::Output;
using ptzcam::OUTPUT_CHUNK;
using ptzcam::OutputError;
using ptzcam::TOOL;

constexpr std::size_t READ_SIZE = 1U << 16U;
// A live line quiet this long ends a run of noise, so it is shown.
constexpr int QUIET_MS = 250;
// How often a replay into a pseudo-terminal looks for its reader.
constexpr int OPENER_POLL_MS = 50;

volatile std::sig_atomic_t stop_signal = 0;
// The signal mask to wait with: the stop signals are blocked from the start
// (so one that comes while a line is being opened is not lost) and let in
// only while waiting.
sigset_t waiting_mask;

extern "C" void on_stop_signal(int signal_number) { stop_signal = signal_number; }

std::uint64_t wall_clock_us() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000U +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
}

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
  monitor.on_interleaving(
      [&display](const pelco::Interleaving& found, double t) { display.interleaving(found, t); });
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
    std::optional<OpenFile> file;
    if (*options.input != "-") {
      file.emplace(*options.input);
    }
    decode_input(file ? file->fd() : STDIN_FILENO, file ? *options.input : "standard input",
                 options, monitor, display);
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
  const Options options = ptzcam::parse_options(argc, argv);
  install_signal_handlers();
  Output output;
  int status = cli::EXIT_OK;
  try {
    status = run(options, output);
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
  return cli::finish_output(TOOL, status);
}
