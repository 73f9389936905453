// ptzcam's standard output: written in large pieces when it is not a
// terminal, and a failure to write it reported as coreutils do.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ptzcam {

// Output is written out in pieces of about this size.
constexpr std::size_t OUTPUT_CHUNK = 1U << 16U;

// A failure to write standard output: reported as coreutils do.
struct OutputError {
  int error;
};

// Standard output, written in large pieces; a live line flushes after each
// read so a program reading the pipe sees each frame as it comes. Lines
// are written in place: room() gives the end of what is waiting, line_end()
// takes what was written there.
class Output {
 public:
  Output() : buffer_(2 * OUTPUT_CHUNK) {}

  // Room for `size` characters and a line's end after what is waiting.
  // Throws OutputError.
  char* room(std::size_t size) {
    if (buffer_.size() - waiting_ <= size) {
      make_room(size);
    }
    return buffer_.data() + waiting_;
  }
  // What was written at room() ends at `end`; it ends a line.
  void line_end(char* end) {
    *end++ = '\n';
    waiting_ = static_cast<std::size_t>(end - buffer_.data());
    if (waiting_ >= OUTPUT_CHUNK) {
      write_out();
    }
  }
  void append(std::string_view text);
  // Ends a line of what was appended.
  void line_done() { line_end(room(0)); }
  // Writes out everything so far. Throws OutputError.
  void flush();

 private:
  void make_room(std::size_t size);
  void write_out();

  std::vector<char> buffer_;
  std::size_t waiting_ = 0;
};

}  // namespace ptzcam
