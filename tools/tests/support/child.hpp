// A tool run from a test as its own process: started with posix_spawn
// (behind the emulator of a cross build), its standard output and errors
// read from pipes as they come, every wait bounded by a timeout. The test's
// build defines TOOLS_EMULATOR: the emulator's words joined by '|', empty
// for a native build.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/time_scale.hpp"

#ifndef TOOLS_EMULATOR
#error "the test's build must define TOOLS_EMULATOR (its words joined by '|', empty natively)"
#endif

namespace support {

// Generous: the tools may run under a sanitizer, and under an emulator the
// scale says how much longer. No test depends on how long anything takes,
// only on its finishing.
inline constexpr int BASE_TIMEOUT_MS = 60000;
inline const int TIMEOUT_MS = BASE_TIMEOUT_MS * time_scale();

// How the child's standard streams are set up.
struct Launch {
  bool input_pipe = false;  // standard input a pipe the test writes (else /dev/null)
  int output_fd = -1;       // standard output onto this descriptor instead of a pipe
  bool errors_pipe = true;  // standard error a pipe (else the test's own)
  // A terminal's path: the child gets a session of its own with all three
  // streams on it, its controlling terminal.
  std::string terminal;
  bool own_process_group = false;        // a process group of its own, as a shell's job
  std::vector<std::string> environment;  // "NAME=value", over the test's own
  bool host_program = false;             // this machine's (curl, node): never emulated
};

// Standard error left to the test, so what the child complains of shows in
// the test's output.
[[nodiscard]] inline Launch errors_shown() {
  Launch launch;
  launch.errors_pipe = false;
  return launch;
}

// The command line that runs a program here: in a cross build behind the
// emulator the build runs ARM programs with (TOOLS_EMULATOR).
[[nodiscard]] inline std::vector<std::string> emulated(std::vector<std::string> program_and_args);

class Child {
 public:
  explicit Child(const std::vector<std::string>& program_and_args, const Launch& launch = {});
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child still running is killed and reaped.
  ~Child();

  [[nodiscard]] pid_t pid() const { return pid_; }
  void signal(int number) const;
  // To its standard input (Launch::input_pipe).
  void write(const std::string& text) const;
  void close_input();
  // Closes the reading end of its output, as a pager that quits does.
  void close_output();
  // The reading end of its standard output, or -1.
  [[nodiscard]] int output() const { return out_; }
  // The reading end of its standard error, handed over (to a LiveLog), or -1.
  [[nodiscard]] int release_errors() { return std::exchange(err_, -1); }

  // The next line of its output, or nothing at its end or after the timeout.
  std::optional<std::string> line();
  // Closes its input, reads its output and errors to their end, then the
  // exit status: the exit code, or 128 + the signal that ended it. A child
  // that does not finish in time is a failure, and killed.
  int finish();
  // The exit status once it has ended, without waiting; nothing while it
  // runs.
  std::optional<int> exited();
  // The exit status once it has ended within `wait_ms`; nothing while it
  // runs still.
  std::optional<int> exited_within(int wait_ms);
  // The signal that ended it, 0 when it exited (or runs still): an exit
  // code of 128 + N is not the same as dying by signal N.
  [[nodiscard]] int end_signal() const { return end_signal_; }

  // Everything read so far.
  [[nodiscard]] const std::string& out() const { return out_text_; }
  [[nodiscard]] const std::string& err() const { return err_text_; }

 private:
  bool read_some(int fd, std::string& into);
  int wait();

  std::string name_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::size_t taken_ = 0;  // of out_text_, by line()
  std::string err_text_;
  std::optional<int> status_;
  int end_signal_ = 0;
};

struct Ran {
  int status = -1;  // exit code, or 128 + the signal
  std::string out;
  std::string err;
};

// Runs a program to its end.
[[nodiscard]] inline Ran run(const std::vector<std::string>& program_and_args,
                             const Launch& launch = {});

namespace detail {

inline void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

inline int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The test's environment with `changes` ("NAME=value") put over it.
inline std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const auto& change : changes) {
      replaced = replaced || change.compare(0, name.size(), name) == 0;
    }
    if (!replaced) {
      all.push_back(text);
    }
  }
  all.insert(all.end(), changes.begin(), changes.end());
  return all;
}

inline std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> list;
  list.reserve(words.size() + 1);
  for (auto& word : words) {
    list.push_back(word.data());
  }
  list.push_back(nullptr);
  return list;
}

// Both ends close on exec; the child's copy made by dup2 does not.
inline bool make_pipe(std::array<int, 2>& ends) {
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace detail

inline std::vector<std::string> emulated(std::vector<std::string> program_and_args) {
  std::vector<std::string> full;
  std::istringstream emulator(TOOLS_EMULATOR);
  for (std::string part; std::getline(emulator, part, '|');) {
    if (!part.empty()) {
      full.push_back(part);
    }
  }
  full.insert(full.end(), program_and_args.begin(), program_and_args.end());
  return full;
}

inline Child::Child(const std::vector<std::string>& program_and_args, const Launch& launch) {
  name_ = program_and_args.empty() ? "" : program_and_args.front();
  name_ = name_.substr(name_.rfind('/') + 1);
  std::array<int, 2> in{-1, -1};
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  const bool on_terminal = !launch.terminal.empty();
  if ((!on_terminal && launch.input_pipe && !detail::make_pipe(in)) ||
      (!on_terminal && launch.output_fd < 0 && !detail::make_pipe(out)) ||
      (!on_terminal && launch.errors_pipe && !detail::make_pipe(err))) {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) {
      detail::close_fd(*fd);
    }
    return;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  if (on_terminal) {
    // A new session: the first terminal it opens is its controlling one.
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, launch.terminal.c_str(), O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  } else {
    if (launch.own_process_group) {
      ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      ::posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (launch.input_pipe) {
      ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
      ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ::posix_spawn_file_actions_adddup2(&actions, launch.output_fd >= 0 ? launch.output_fd : out[1],
                                       STDOUT_FILENO);
    if (launch.errors_pipe) {
      ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }
  }
  std::vector<std::string> argv_words =
      launch.host_program ? program_and_args : emulated(program_and_args);
  std::vector<std::string> env_words = detail::environment_with(launch.environment);
  const std::vector<char*> argv = detail::pointers(argv_words);
  const std::vector<char*> envp = detail::pointers(env_words);
  const int failed =
      ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    ADD_FAILURE() << "cannot start " << argv_words.front() << ": " << std::strerror(failed);
    pid_ = -1;
    status_ = 127;
  }
  detail::close_fd(in[0]);
  detail::close_fd(out[1]);
  detail::close_fd(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

inline Child::Child(Child&& other) noexcept
    : name_(std::move(other.name_)),
      pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      out_text_(std::move(other.out_text_)),
      taken_(other.taken_),
      err_text_(std::move(other.err_text_)),
      status_(other.status_) {}

inline Child::~Child() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    static_cast<void>(wait());
  }
  detail::close_fd(in_);
  detail::close_fd(out_);
  detail::close_fd(err_);
}

inline void Child::signal(int number) const {
  if (pid_ > 0) {
    ::kill(pid_, number);
  }
}

inline void Child::write(const std::string& text) const {
  ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

inline void Child::close_input() { detail::close_fd(in_); }

inline void Child::close_output() { detail::close_fd(out_); }

inline std::optional<std::string> Child::line() {
  for (;;) {
    const auto newline = out_text_.find('\n', taken_);
    if (newline != std::string::npos) {
      std::string line = out_text_.substr(taken_, newline - taken_);
      taken_ = newline + 1;
      return line;
    }
    pollfd wanted{out_, POLLIN, 0};
    if (out_ < 0 || ::poll(&wanted, 1, TIMEOUT_MS) <= 0 || !read_some(out_, out_text_)) {
      return std::nullopt;
    }
  }
}

inline bool Child::read_some(int fd, std::string& into) {
  std::array<char, 4096> buffer{};
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  if (got < 0 && errno == EINTR) {
    return true;
  }
  if (got <= 0) {
    return false;
  }
  into.append(buffer.data(), static_cast<std::size_t>(got));
  return true;
}

inline int Child::finish() {
  close_input();
  std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
  std::array<std::string*, 2> into{&out_text_, &err_text_};
  std::array<int*, 2> owned{&out_, &err_};
  for (;;) {
    if (fds[0].fd < 0 && fds[1].fd < 0) {
      break;
    }
    if (::poll(fds.data(), fds.size(), TIMEOUT_MS) <= 0) {
      ADD_FAILURE() << name_ << " did not finish";
      signal(SIGKILL);
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !read_some(fds[i].fd, *into[i])) {
        detail::close_fd(*owned[i]);
        fds[i].fd = -1;
      }
    }
  }
  return wait();
}

inline std::optional<int> Child::exited() {
  if (!status_ && pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = detail::exit_status(status);
      end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  return status_;
}

inline std::optional<int> Child::exited_within(int wait_ms) {
  constexpr int STEP_MS = 10;
  for (int waited = 0; !exited() && pid_ > 0 && waited < wait_ms; waited += STEP_MS) {
    ::usleep(STEP_MS * 1000);
  }
  return exited();
}

inline int Child::wait() {
  if (!status_ && pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = detail::exit_status(status);
    end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return status_.value_or(-1);
}

inline Ran run(const std::vector<std::string>& program_and_args, const Launch& launch) {
  Child child(program_and_args, launch);
  Ran ran;
  ran.status = child.finish();
  ran.out = child.out();
  ran.err = child.err();
  return ran;
}

}  // namespace support
