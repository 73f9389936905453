/*
 * Builds the whole line before taking the lock shared by all callers, so only the writing is
 * serialised.
 */
#include "ptzd/log.hpp"

#include <unistd.h>

#include <mutex>

namespace ptzd {

void log_line(const std::string& message) {
  static std::mutex lock;
  std::string line = "ptzd: " + message;
  for (char& c : line) {
    // A client's text never breaks a log line in two.
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  line += '\n';
  const std::lock_guard hold(lock);
  std::size_t done = 0;
  while (done < line.size()) {
    // A write may take just part of the line, so each pass goes on from done.
    const ssize_t wrote = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (wrote <= 0) {
      return;
    }
    done += static_cast<std::size_t>(wrote);
  }
}

void log_warning(const std::string& message) { log_line("warning: " + message); }

}  // namespace ptzd
