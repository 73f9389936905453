// ptzd run from a test as its own process on a pseudo-terminal that the
// test reads as the cameras would, and the clients it is driven with.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pelco/decoder.hpp"
#include "pelco/framer.hpp"
#include "pelco/position.hpp"
#include "tests/support/camera_pty.hpp"
#include "tests/support/child.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/live_log.hpp"

namespace ptzd_test {

using namespace std::chrono_literals;
using support::eventually;

// A fresh directory under the build's temporary area, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/ptzd-test-XXXXXX");
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    std::ofstream(file(name)) << text;
    ::chmod(file(name).c_str(), mode);
  }

 private:
  std::string path_;
};

// The cameras' end of the line: everything ptzd writes, as frames. The
// position queries ptzd asks when a client reads a camera's status are
// counted apart (no dome here answers them), not returned.
class CameraEnd {
 public:
  [[nodiscard]] const std::string& path() const { return camera_.path(); }

  // Frames read until `done` holds for the ones so far, or `wait` passes.
  std::vector<pelco::Decoded> read(
      std::chrono::milliseconds wait,
      const std::function<bool(const std::vector<pelco::Decoded>&)>& done = nullptr) {
    std::vector<pelco::Decoded> frames;
    pelco::Framer framer([&](const pelco::FramerEvent& event) {
      if (event.kind == pelco::FramerEvent::FRAME) {
        const auto frame = event.frame();
        if (frame[2] == 0 && pelco::query_axis(frame[3])) {
          queries_ += 1;
        } else {
          frames.push_back(pelco::decode(frame));
        }
      } else {
        damaged_ += 1;
      }
    });
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end && !(done && done(frames))) {
      pollfd ready{camera_.master(), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
        continue;
      }
      std::uint8_t bytes[256];
      const ssize_t got = ::read(camera_.master(), bytes, sizeof bytes);
      if (got > 0) {
        framer.feed({bytes, static_cast<std::size_t>(got)});
      }
    }
    return frames;
  }
  [[nodiscard]] int damaged() const { return damaged_; }
  [[nodiscard]] int queries() const { return queries_; }
  // Leaves the kernel's buffer toward the cameras full, as a reader that
  // stopped reading long ago would: ptzd's next write blocks until the
  // cameras read again. Filled from this side's own descriptor of the
  // line (made non-blocking; ptzd's is its own) with zero bytes, which no
  // reader takes for a frame.
  void fill() {
    const int flags = ::fcntl(camera_.slave(), F_GETFL);
    ASSERT_EQ(::fcntl(camera_.slave(), F_SETFL, flags | O_NONBLOCK), 0);
    const std::vector<std::uint8_t> zeros(4096, 0);
    // Big writes first, then single bytes for the last of the room (a big
    // one is refused while a few bytes still fit); the kernel may move
    // some on toward the reader a little later: full is when no room comes
    // back.
    for (const std::size_t size : {zeros.size(), std::size_t{1}}) {
      for (;;) {
        while (::write(camera_.slave(), zeros.data(), size) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        pollfd room{camera_.slave(), POLLOUT, 0};
        if (::poll(&room, 1, 200) == 0) {
          break;
        }
      }
    }
    ::fcntl(camera_.slave(), F_SETFL, flags);
  }
  // Closes the cameras' end: to ptzd the line is gone.
  void unplug() { camera_.hang_up(); }

 private:
  support::CameraPty camera_;
  int damaged_ = 0;
  int queries_ = 0;
};

inline bool is_stop(const pelco::Decoded& frame, int address) {
  return !frame.extended && frame.address == address && frame.bytes[2] == 0 &&
         frame.bytes[3] == 0 && frame.bytes[4] == 0 && frame.bytes[5] == 0;
}
inline bool has_pan(const pelco::Decoded& frame, int address) {
  return !frame.extended && frame.address == address && frame.motion.pan != 0;
}

// Frames read until there is a stop for every camera from `first` to
// `last`, as ptzd puts on the line when it starts (a ptzd before it may
// have died with them moving) and when it ends. Whatever else came
// meanwhile is kept too, to be looked at.
inline std::vector<pelco::Decoded> stops_for_every_camera(CameraEnd& line, int first, int last) {
  return line.read(5s, [&](const std::vector<pelco::Decoded>& got) {
    for (int address = first; address <= last; ++address) {
      if (std::none_of(got.begin(), got.end(),
                       [&](const pelco::Decoded& frame) { return is_stop(frame, address); })) {
        return false;
      }
    }
    return true;
  });
}

// A client program of this machine (curl, node) run to its end; what it
// complains of shows in the test's output.
inline support::Ran run_client(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env = {}) {
  support::Launch launch = support::errors_shown();
  launch.host_program = true;
  launch.environment = env;
  return support::run(argv, launch);
}

// ptzd as its own process; its log read as it comes.
class Ptzd {
 public:
  // `env`: more of the environment ("NAME=value"), over this process's.
  explicit Ptzd(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {})
      : child_(command_line(arguments), launch(env)), log_(child_.release_errors()) {
    const auto serving = wait_for("/ (ONVIF", 20s);
    // http:// or https://
    const std::string_view local = "://127.0.0.1:";
    const auto at = serving.find(local);
    if (at != std::string::npos) {
      port_ = std::atoi(serving.c_str() + at + local.size());
    }
  }
  Ptzd(const Ptzd&) = delete;
  Ptzd& operator=(const Ptzd&) = delete;
  ~Ptzd() {
    if (!child_.exited()) {
      stop();
    }
  }

  // The first log line holding `text`, "" when none came in time (or
  // ptzd ended).
  std::string wait_for(const std::string& text, std::chrono::milliseconds wait = 10s) {
    return log_.wait_for(text, wait * support::time_scale());
  }
  [[nodiscard]] std::string log() { return log_.text(); }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return child_.pid(); }
  // SIGTERM (or `signal_number`), then its exit status; one that does not
  // end in time is a failure, and killed.
  int stop(int signal_number = SIGTERM) {
    child_.signal(signal_number);
    if (const auto status = child_.exited_within(support::TIMEOUT_MS)) {
      return *status;
    }
    ADD_FAILURE() << "ptzd did not end on signal " << signal_number;
    child_.signal(SIGKILL);
    return child_.finish();
  }
  // ptzd's exit status when it ends by itself within `wait`, else -1.
  int exit_status(std::chrono::milliseconds wait) {
    return child_.exited_within(static_cast<int>(wait.count()) * support::time_scale())
        .value_or(-1);
  }

 private:
  static std::vector<std::string> command_line(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{PTZD_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  // Its standard output the test's own, its log a pipe read as it comes.
  static support::Launch launch(const std::vector<std::string>& env) {
    support::Launch launch;
    launch.output_fd = STDOUT_FILENO;
    launch.environment = env;
    return launch;
  }

  support::Child child_;
  support::LiveLog log_;
  int port_ = 0;
};

// ptzcam as the cameras' far end while it lives, its standard output into
// the file at `output`; ended by SIGTERM, as a person ends it, so that it
// takes down what it set up (its link to the line).
class FarEnd {
 public:
  FarEnd(const std::vector<std::string>& program_and_args, const std::string& output)
      : output_(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        child_(program_and_args, launch(output_)) {
    EXPECT_GE(output_, 0) << output << ": " << std::strerror(errno);
    ::close(output_);  // the child has its own copy
  }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;
  ~FarEnd() { stop(); }
  void stop() {
    if (child_.exited()) {
      return;
    }
    child_.signal(SIGTERM);
    if (!child_.exited_within(support::TIMEOUT_MS)) {
      ADD_FAILURE() << "the far end did not end on SIGTERM";
      child_.signal(SIGKILL);
      static_cast<void>(child_.finish());
    }
  }

 private:
  static support::Launch launch(int output) {
    support::Launch launch = support::errors_shown();
    launch.output_fd = output;
    return launch;
  }

  int output_;
  support::Child child_;
};

inline constexpr const char* USER = "operator";
inline constexpr const char* PASSWORD = "s3cret:with colon";

// The usual start: cameras 1-3 on `line`, an ephemeral port, no discovery.
inline std::vector<std::string> standard_arguments(const CameraEnd& line, const TempDir& dir,
                                                   std::vector<std::string> more = {}) {
  dir.write("users", std::string(USER) + ":" + PASSWORD + "\n");
  std::vector<std::string> arguments{
      "--port",  line.path(),       "--cameras",      "1-3",      "--listen", "127.0.0.1:0",
      "--users", dir.file("users"), "--no-discovery", "--module", MODULE_PATH};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// A test with ptzd on cameras 1-3 of a line of its own.
class PtzdTest : public ::testing::Test {
 protected:
  // ptzd started (with `more` arguments), the stops it puts on the line
  // as it starts read off it.
  void start(std::vector<std::string> more = {}) {
    ptzd_ = std::make_unique<Ptzd>(standard_arguments(line_, dir_, std::move(more)));
    ASSERT_GT(ptzd_->port(), 0) << ptzd_->log();
    ASSERT_EQ(stops_for_every_camera(line_, 1, 3).size(), 3U)
        << "the stops at start: " << ptzd_->log();
  }

  TempDir dir_;
  CameraEnd line_;
  std::unique_ptr<Ptzd> ptzd_;
};

}  // namespace ptzd_test
