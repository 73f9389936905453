// ptzd run from a test as its own process on a pseudo-terminal that the
// test reads as the cameras would, and the clients it is driven with.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "line/pty.hpp"
#include "pelco/decoder.hpp"
#include "pelco/framer.hpp"
#include "pelco/position.hpp"

extern char** environ;

namespace ptzd_test {

using namespace std::chrono_literals;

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
  CameraEnd() : pty_(line::open_pty()) {}
  [[nodiscard]] const std::string& path() const { return pty_.path; }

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
      pollfd ready{pty_.master, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
        continue;
      }
      std::uint8_t bytes[256];
      const ssize_t got = ::read(pty_.master, bytes, sizeof bytes);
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
    const int flags = ::fcntl(pty_.slave, F_GETFL);
    ASSERT_EQ(::fcntl(pty_.slave, F_SETFL, flags | O_NONBLOCK), 0);
    const std::vector<std::uint8_t> zeros(4096, 0);
    // Big writes first, then single bytes for the last of the room (a big
    // one is refused while a few bytes still fit); the kernel may move
    // some on toward the reader a little later: full is when no room comes
    // back.
    for (const std::size_t size : {zeros.size(), std::size_t{1}}) {
      for (;;) {
        while (::write(pty_.slave, zeros.data(), size) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        pollfd room{pty_.slave, POLLOUT, 0};
        if (::poll(&room, 1, 200) == 0) {
          break;
        }
      }
    }
    ::fcntl(pty_.slave, F_SETFL, flags);
  }
  // Closes both ends: to ptzd the line is gone.
  void unplug() { pty_ = line::Pty{}; }

 private:
  line::Pty pty_;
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

// A program run to its end; its standard output.
struct Ran {
  int status = -1;
  std::string out;
};
inline Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Ran ran;
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return ran;
  }
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    ran.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

// ptzd as its own process; its log read as it comes.
class Ptzd {
 public:
  // `env`: more of the environment ("NAME=value"), beside this process's.
  explicit Ptzd(const std::vector<std::string>& arguments,
                const std::vector<std::string>& env = {}) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    std::vector<std::string> argv{PTZD_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& arg : argv) {
      args.push_back(arg.data());
    }
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    reader_ = std::thread([this, fd = pipe_fds[0]] {
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        const std::lock_guard hold(lock_);
        log_.append(buffer, static_cast<std::size_t>(got));
        changed_.notify_all();
      }
      ::close(fd);
      const std::lock_guard hold(lock_);
      closed_ = true;
      changed_.notify_all();
    });
    const auto serving = wait_for("/ (ONVIF", 20s);
    // http:// or https://
    const std::string_view local = "://127.0.0.1:";
    const auto at = serving.find(local);
    if (at != std::string::npos) {
      port_ = std::atoi(serving.c_str() + at + local.size());
    }
  }
  ~Ptzd() {
    if (pid_ > 0) {
      stop();
    }
    reader_.join();
  }

  // The first log line holding `text`, "" when none came in time (or
  // ptzd ended).
  std::string wait_for(const std::string& text, std::chrono::milliseconds wait = 10s) {
    std::unique_lock hold(lock_);
    std::string line;
    changed_.wait_for(hold, wait, [&] {
      const auto at = log_.find(text);
      if (at != std::string::npos) {
        const auto start = log_.rfind('\n', at);
        const auto end = log_.find('\n', at);
        line = log_.substr(start == std::string::npos ? 0 : start + 1,
                           end == std::string::npos ? std::string::npos : end - start - 1);
        return true;
      }
      return closed_;
    });
    return line;
  }
  [[nodiscard]] std::string log() {
    const std::lock_guard hold(lock_);
    return log_;
  }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // SIGTERM, then its exit status.
  int stop(int signal_number = SIGTERM) {
    ::kill(pid_, signal_number);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // ptzd's exit status when it ends by itself within `wait`, else -1.
  int exit_status(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string log_;
  bool closed_ = false;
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

}  // namespace ptzd_test
