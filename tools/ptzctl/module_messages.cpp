#include "ptzctl/module_messages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace ptzctl {

ModuleMessages::ModuleMessages() {
  std::array<int, 2> ends{};
  // Without a pipe the module's messages go where they always went.
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) == 0) {
    read_end_ = ends[0];
    write_end_ = ends[1];
  }
}

ModuleMessages::~ModuleMessages() {
  for (const int fd : {read_end_, write_end_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void ModuleMessages::begin() {
  if (write_end_ < 0) {
    return;
  }
  std::fflush(stderr);
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0 && ::dup2(write_end_, STDERR_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
}

void ModuleMessages::end() {
  if (saved_ < 0) {
    return;
  }
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t got = ::read(read_end_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    partial_.append(buffer.data(), static_cast<std::size_t>(got));
  }
  // A message is a line; one cut short by a full pipe is shown as it is.
  for (auto newline = partial_.find('\n'); !partial_.empty(); newline = partial_.find('\n')) {
    const std::string line = partial_.substr(0, newline);
    partial_.erase(0, newline == std::string::npos ? std::string::npos : newline + 1);
    if (show) {
      show(line);
    } else {
      std::fprintf(stderr, "ptzctl: module: %s\n", line.c_str());
    }
  }
}

}  // namespace ptzctl
