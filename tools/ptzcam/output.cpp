/*
 * Holds text in a buffer and hands it to stdout when room runs out, a chunk fills or flush() is
 * called, throwing OutputError if that fails.
 */
#include "ptzcam/output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ptzcam {

void Output::make_room(std::size_t size) {
  write_out();
  // The extra character is for the newline that line_end() adds.
  if (buffer_.size() <= size) {
    buffer_.resize(size + 1);
  }
}

void Output::append(std::string_view text) {
  char* const at = room(text.size());
  std::memcpy(at, text.data(), text.size());
  waiting_ += text.size();
}

void Output::flush() {
  write_out();
  errno = 0;
  if (std::fflush(stdout) != 0) {
    throw OutputError{errno};
  }
}

void Output::write_out() {
  if (waiting_ == 0) {
    return;
  }
  errno = 0;
  const std::size_t written = std::fwrite(buffer_.data(), 1, waiting_, stdout);
  if (written != waiting_ || std::ferror(stdout) != 0) {
    throw OutputError{errno};
  }
  waiting_ = 0;
}

}  // namespace ptzcam
