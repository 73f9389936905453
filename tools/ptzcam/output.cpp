#include "output.hpp"

#include <cerrno>
#include <cstdio>

namespace ptzcam {

void Output::flush() {
  write_out();
  errno = 0;
  if (std::fflush(stdout) != 0) {
    throw OutputError{errno};
  }
}

void Output::write_out() {
  if (text_.empty()) {
    return;
  }
  errno = 0;
  const std::size_t written = std::fwrite(text_.data(), 1, text_.size(), stdout);
  if (written != text_.size() || std::ferror(stdout) != 0) {
    throw OutputError{errno};
  }
  text_.clear();
}

}  // namespace ptzcam
