// ptzctl run from a test as its own process, and the camera's end of the
// line it drives: a pseudo-terminal the test reads as the camera would.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/camera_pty.hpp"
#include "tests/support/child.hpp"

namespace ptzctl_run {

inline const int TIMEOUT_MS = support::TIMEOUT_MS;
inline constexpr std::size_t FRAME = 7;

using Frame = std::array<std::uint8_t, FRAME>;

inline Frame stop_frame(std::uint8_t address) { return {0xFF, address, 0, 0, 0, 0, address}; }

inline std::string hex(const std::vector<Frame>& frames) {
  std::string text;
  for (const auto& frame : frames) {
    for (const auto byte : frame) {
      std::array<char, 4> cell{};
      std::snprintf(cell.data(), cell.size(), "%02X ", byte);
      text += cell.data();
    }
    text += "| ";
  }
  return text;
}

// The camera's end of a line: a pseudo-terminal whose slave ptzctl opens,
// held open here too, so nothing written is lost when ptzctl closes its
// side.
class Line {
 public:
  [[nodiscard]] const std::string& path() const { return pty_.path(); }

  // The line's settings, as ptzctl's side sees them (both sides share them).
  [[nodiscard]] termios settings() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(pty_.slave(), &now), 0);
    return now;
  }
  void set(const termios& settings) { EXPECT_EQ(::tcsetattr(pty_.slave(), TCSANOW, &settings), 0); }

  // The camera's end goes away, as an unplugged adapter does: every write
  // on ptzctl's side fails from now on (EIO). What came before is kept.
  void hang_up() {
    while (pty_.read_some(bytes_, 100)) {
    }
    pty_.hang_up();
  }

  // Reads until `count` frames have come in all (or the time is up).
  void read_until(std::size_t count) {
    while (bytes_.size() < count * FRAME) {
      if (!pty_.read_some(bytes_, TIMEOUT_MS)) {
        ADD_FAILURE() << "only " << bytes_.size() << " bytes came";
        return;
      }
    }
  }

  // Everything that came, once the writer has finished.
  std::vector<Frame> frames() {
    while (pty_.read_some(bytes_, 100)) {
    }
    EXPECT_EQ(bytes_.size() % FRAME, 0U) << "a frame was cut short";
    std::vector<Frame> frames(bytes_.size() / FRAME);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      frames[i / FRAME][i % FRAME] = bytes_[i];
    }
    return frames;
  }

 private:
  support::CameraPty pty_;
  std::vector<std::uint8_t> bytes_;
};

using Child = support::Child;

// Starts ptzctl (under the emulator of a cross build), its standard input a
// pipe to write lines into. Its standard output goes to /dev/full when
// `full_output`.
inline Child start(const std::vector<std::string>& args, bool full_output = false) {
  std::vector<std::string> program_and_args{PTZCTL_PATH, "--module", MODULE_PATH};
  program_and_args.insert(program_and_args.end(), args.begin(), args.end());
  support::Launch launch;
  launch.input_pipe = true;
  // A process group of its own, as under a shell: Ctrl-Z's SIGTSTP then
  // stops it.
  launch.own_process_group = true;
  const int full_device = full_output ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
  launch.output_fd = full_device;
  Child child(program_and_args, launch);
  if (full_device >= 0) {
    ::close(full_device);
  }
  return child;
}

inline void write_text(const Child& run, const std::string& text) { run.write(text); }

// The reader of ptzctl's standard output goes away (`| head -c 10`).
inline void close_output(Child& run) { run.close_output(); }

struct Ended {
  int status = -1;         // exit code, or 128 + the signal
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool by_signal = false;  // ended by the signal itself, not an exit
  std::string out;
  std::string err;
};

// Closes ptzctl's input and reads it to its end.
inline Ended finish(Child& run) {
  Ended ended;
  ended.status = run.finish();
  ended.signal = run.end_signal();
  ended.by_signal = ended.signal != 0;
  ended.out = run.out();
  ended.err = run.err();
  return ended;
}

}  // namespace ptzctl_run
