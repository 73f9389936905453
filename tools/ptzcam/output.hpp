// ptzcam's standard output: written in large pieces when it is not a
// terminal, and a failure to write it reported as coreutils do.
#pragma once

#include <cstddef>
#include <string>

namespace ptzcam {

// Output is written out in pieces of about this size.
constexpr std::size_t OUTPUT_CHUNK = 1U << 16U;

// A failure to write standard output: reported as coreutils do.
struct OutputError {
  int error;
};

// Standard output, written in large pieces; a live line flushes after each
// read so a program reading the pipe sees each frame as it comes.
class Output {
 public:
  Output() { text_.reserve(OUTPUT_CHUNK * 2); }

  std::string& text() { return text_; }
  // Ends the line in text(); a full piece is written out.
  void line_done() {
    text_ += '\n';
    if (text_.size() >= OUTPUT_CHUNK) {
      write_out();
    }
  }
  // Writes out everything so far. Throws OutputError.
  void flush();

 private:
  void write_out();

  std::string text_;
};

}  // namespace ptzcam
