// ptzctl run from a test as its own process, and the camera's end of the
// line it drives: a pseudo-terminal the test reads as the camera would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emulated_command.hpp"

namespace ptzctl_run {

// Generous: ptzctl may run under an emulator or a sanitizer.
inline constexpr int TIMEOUT_MS = 60000;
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

// The camera's end of a line: a pseudo-terminal whose slave ptzctl opens.
class Line {
 public:
  Line() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    path_ = ::ptsname(master_);
    // Held open, so nothing written is lost when ptzctl closes its side.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() {
    ::close(slave_);
    if (master_ >= 0) {
      ::close(master_);
    }
  }

  [[nodiscard]] const std::string& path() const { return path_; }

  // The line's settings, as ptzctl's side sees them (both sides share them).
  [[nodiscard]] termios settings() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(slave_, &now), 0);
    return now;
  }
  void set(const termios& settings) { EXPECT_EQ(::tcsetattr(slave_, TCSANOW, &settings), 0); }

  // The camera's end goes away, as an unplugged adapter does: every write
  // on ptzctl's side fails from now on (EIO).
  void hang_up() {
    while (read_some(100)) {
    }
    ::close(master_);
    master_ = -1;
  }

  // Reads until `count` frames have come in all (or the time is up).
  void read_until(std::size_t count) {
    while (bytes_.size() < count * FRAME) {
      if (!read_some(TIMEOUT_MS)) {
        ADD_FAILURE() << "only " << bytes_.size() << " bytes came";
        return;
      }
    }
  }

  // Everything that came, once the writer has finished.
  std::vector<Frame> frames() {
    while (master_ >= 0 && read_some(100)) {
    }
    EXPECT_EQ(bytes_.size() % FRAME, 0U) << "a frame was cut short";
    std::vector<Frame> frames(bytes_.size() / FRAME);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      frames[i / FRAME][i % FRAME] = bytes_[i];
    }
    return frames;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd wanted{master_, POLLIN, 0};
    if (::poll(&wanted, 1, timeout_ms) <= 0) {
      return false;
    }
    std::array<std::uint8_t, 256> buffer{};
    const ssize_t got = ::read(master_, buffer.data(), buffer.size());
    if (got <= 0) {
      return false;
    }
    bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + got);
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::vector<std::uint8_t> bytes_;
};

struct Child {
  pid_t pid = -1;
  int in = -1;  // ptzctl's standard input, to write lines into
  int out = -1;
  int err = -1;
};

// Starts ptzctl (under the emulator of a cross build). Its standard output
// goes to /dev/full when `full_output`.
inline Child start(const std::vector<std::string>& args, bool full_output = false) {
  std::vector<std::string> program_and_args{PTZCTL_PATH, "--module", MODULE_PATH};
  program_and_args.insert(program_and_args.end(), args.begin(), args.end());
  const std::vector<std::string> full = emulated_command(std::move(program_and_args));
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  EXPECT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A process group of its own whose parent (the test) is in this
    // session: Ctrl-Z's SIGTSTP stops it then, as under a shell.
    ::setpgid(0, 0);
    ::dup2(in[0], STDIN_FILENO);
    if (full_output) {
      const int full_device = ::open("/dev/full", O_WRONLY);
      ::dup2(full_device, STDOUT_FILENO);
    } else {
      ::dup2(out[1], STDOUT_FILENO);
    }
    ::dup2(err[1], STDERR_FILENO);
    exec_command(full);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

// The reader of ptzctl's standard output goes away (`| head -c 10`).
inline void close_output(Child& run) {
  ::close(run.out);
  run.out = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

inline void write_text(const Child& run, const std::string& text) {
  ASSERT_EQ(::write(run.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

inline std::string read_to_end(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    pollfd wanted{fd, POLLIN, 0};
    if (::poll(&wanted, 1, TIMEOUT_MS) <= 0) {
      ADD_FAILURE() << "ptzctl did not finish";
      break;
    }
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

struct Ended {
  int status = -1;         // exit code, or 128 + the signal
  bool by_signal = false;  // ended by the signal itself, not an exit
  std::string out;
  std::string err;
};

inline Ended finish(Child& run) {
  ::close(run.in);
  Ended ended;
  ended.out = read_to_end(run.out);
  ended.err = read_to_end(run.err);
  int status = 0;
  while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ended.by_signal = WIFSIGNALED(status);
  return ended;
}

}  // namespace ptzctl_run
