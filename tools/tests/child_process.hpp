// A tool run from a test as its own process (behind the emulator in a
// cross build), its standard output read as it comes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "emulated_command.hpp"

struct ChildProcess {
  pid_t pid = -1;
  int out = -1;  // its standard output; its standard error is ours
};

inline ChildProcess start_child(const std::vector<std::string>& args) {
  const auto full = emulated_command(args);
  std::array<int, 2> out{};
  if (::pipe2(out.data(), O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    exec_command(full);
  }
  ::close(out[1]);
  return {pid, out[0]};
}

// Exit code, or 128 + the signal that ended it.
inline int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string read_to_end(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return text;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

struct ChildResult {
  int status = -1;
  std::string out;
};

inline ChildResult run_child(const std::vector<std::string>& args) {
  const ChildProcess child = start_child(args);
  ChildResult result;
  result.out = read_to_end(child.out);
  ::close(child.out);
  result.status = wait_child(child.pid);
  return result;
}
