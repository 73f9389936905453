#include "ptzcam/replay.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <span>
#include <string>

#include "cli/cli.hpp"
#include "line/capture.hpp"
#include "line/descriptor.hpp"
#include "line/exclusive.hpp"
#include "line/pty.hpp"
#include "line/termios.hpp"
#include "pelco/framer.hpp"
#include "ptzcam/link.hpp"
#include "ptzcam/open_file.hpp"
#include "ptzcam/signals.hpp"

namespace ptzcam {
namespace {

// How often a replay into a pseudo-terminal looks for its reader.
constexpr int OPENER_POLL_MS = 50;
// After an interrupted replay into a pseudo-terminal, how long its reader
// has to take the stop frames before the line is closed (closing it hangs
// the reader up and may throw away what it has not read).
constexpr int STOP_GRACE_MS = 1000;

// What has gone out, framed as a camera frames it: the cameras told to do
// anything but stop, and how many bytes of a frame are still owed.
class SentFrames {
 public:
  SentFrames()
      : framer_([this](const pelco::FramerEvent& event) {
          const pelco::FrameView frame = event.frame_view();
          const bool stop = frame[2] == 0 && frame[3] == 0 && frame[4] == 0 && frame[5] == 0;
          if (event.kind == pelco::FramerEvent::FRAME && !stop) {
            moved_.insert(frame[1]);
          }
        }) {}

  void sent(std::span<const std::uint8_t> bytes) {
    framer_.feed(bytes);
    for (const std::uint8_t byte : bytes) {
      if (in_frame_ > 0) {
        in_frame_ = in_frame_ + 1 == pelco::FRAME_SIZE ? 0 : in_frame_ + 1;
      } else if (byte == pelco::SYNC) {
        in_frame_ = 1;
      }
    }
  }
  // Bytes still to send to complete the frame on its way, or 0.
  [[nodiscard]] std::size_t owed() const {
    return in_frame_ == 0 ? 0 : pelco::FRAME_SIZE - in_frame_;
  }
  [[nodiscard]] const std::set<std::uint8_t>& moved() const { return moved_; }

 private:
  pelco::Framer framer_;
  std::size_t in_frame_ = 0;
  std::set<std::uint8_t> moved_;
};

void send_all(int fd, std::span<const std::uint8_t> bytes) {
  if (const int error = line::write_all(fd, bytes); error != 0) {
    throw line::LineError("writing to the line: " + line::errno_text(error), error);
  }
}

// Waits until a reader opens the slave side of `master` (while no one has
// it open, the master reports a hang-up). False on a stop signal.
bool wait_for_opener(int master) {
  for (;;) {
    pollfd wanted{master, POLLOUT, 0};
    const timespec step{0, OPENER_POLL_MS * 1000000L};
    const int ready = ::ppoll(&wanted, 1, &step, &waiting_mask());
    if (stop_signal() != 0) {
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

// Until the reader closes the slave side of `master`, a stop signal, or
// (when `limit_ms` is 0 or more) that long.
void wait_for_close(int master, int limit_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    pollfd wanted{master, POLLIN, 0};
    std::array<std::uint8_t, 256> discard{};
    timespec left{};
    if (limit_ms >= 0) {
      const auto ns =
          std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        until - std::chrono::steady_clock::now())
                                        .count());
      left = {static_cast<std::time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    const int ready = ::ppoll(&wanted, 1, limit_ms >= 0 ? &left : nullptr, &waiting_mask());
    if (ready < 0 || ready == 0 || (limit_ms < 0 && stop_signal() != 0)) {
      return;
    }
    if ((wanted.revents & POLLHUP) != 0 ||
        ((wanted.revents & POLLIN) != 0 && ::read(master, discard.data(), discard.size()) <= 0)) {
      return;
    }
  }
}

struct Progress {
  std::uint64_t bytes = 0;    // of the recording, sent
  std::uint64_t mark_us = 0;  // the recording's time of the last record sent
  bool interrupted = false;
};

// Sends a recording into `fd` at its timing, sped up, until its end or a
// stop signal. A stop finishes the frame on its way and stops every camera
// the replay set going.
Progress send_recording(int fd, line::CaptureReader& reader, double speed_up, SentFrames& frames) {
  line::CaptureRecord record;
  const auto start = std::chrono::steady_clock::now();
  Progress progress;
  bool held = false;  // `record` was read but not sent when the stop came
  while (stop_signal() == 0 && reader.next(record)) {
    const auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(
                                 static_cast<double>(record.time_us) / speed_up));
    for (;;) {
      const auto left = due - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero() || stop_signal() != 0) {
        break;
      }
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec wait{static_cast<std::time_t>(ns / 1000000000),
                          static_cast<long>(ns % 1000000000)};
      ::ppoll(nullptr, 0, &wait, &waiting_mask());
    }
    if (stop_signal() != 0) {
      held = true;
      break;
    }
    // The stop signals are blocked here: a record goes out whole.
    send_all(fd, record.bytes);
    frames.sent(record.bytes);
    progress.bytes += record.bytes.size();
    progress.mark_us = record.time_us;
  }
  if (stop_signal() == 0) {
    return progress;
  }
  progress.interrupted = true;
  // A read from the line may end inside a frame: the rest of it comes from
  // the records after, at once.
  while (frames.owed() > 0 && (held || reader.next(record))) {
    held = false;
    const auto rest = std::span<const std::uint8_t>(record.bytes)
                          .first(std::min(frames.owed(), record.bytes.size()));
    send_all(fd, rest);
    frames.sent(rest);
    progress.bytes += rest.size();
  }
  for (const std::uint8_t address : frames.moved()) {
    send_all(fd, pelco::make_frame(address, 0, 0, 0, 0));
  }
  return progress;
}

std::string mark_text(std::uint64_t micros) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.3f s", static_cast<double>(micros) / 1e6);
  return text.data();
}

std::string stopped_text(const std::set<std::uint8_t>& moved) {
  if (moved.empty()) {
    return "no camera was moving";
  }
  std::string text = moved.size() == 1 ? "stop sent to cam" : "stop sent to cams";
  const char* separator = " ";
  for (const std::uint8_t address : moved) {
    text += separator + std::to_string(address);
    separator = ", ";
  }
  return text;
}

}  // namespace

int replay(const Options& options, Output& output) {
  // The recording is checked before any line is opened.
  const OpenFile file(*options.replay);
  line::CaptureReader reader(file.fd(), *options.replay);
  SentFrames frames;
  Progress progress;
  if (options.pty) {
    line::Pty pty = line::open_pty();
    const Link link(pty.path, options.link);
    // Our own slave is closed, so the master shows when the reader comes
    // and goes. The line stays raw: the settings live with the terminal.
    ::close(pty.slave);
    pty.slave = -1;
    output.append("ptzcam: replay line ready, reader opens " + pty.path);
    output.line_done();
    output.flush();
    if (!wait_for_opener(pty.master)) {
      progress.interrupted = true;
    } else {
      progress = send_recording(pty.master, reader, options.speed_up, frames);
      wait_for_close(pty.master, progress.interrupted ? STOP_GRACE_MS : -1);
    }
  } else {
    const line::ExclusiveLine line(options.device, *line::baud_code(options.baud));
    progress = send_recording(line.fd(), reader, options.speed_up, frames);
    // Until the last byte has left, so the restored settings do not cut it.
    ::tcdrain(line.fd());
  }
  if (progress.interrupted) {
    output.append("ptzcam: replay of " + *options.replay + " interrupted at the " +
                  mark_text(progress.mark_us) + " mark after " + std::to_string(progress.bytes) +
                  " bytes; " + stopped_text(frames.moved()));
    output.line_done();
    output.flush();
    return stop_signal();
  }
  output.append("ptzcam: replayed " + std::to_string(progress.bytes) + " bytes from " +
                *options.replay);
  output.line_done();
  output.flush();
  return 0;
}

}  // namespace ptzcam
