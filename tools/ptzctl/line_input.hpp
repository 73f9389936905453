// Command lines from standard input: plain lines from a pipe or a file, or,
// when standard input is a terminal (and this build has libedit), a prompt
// with line editing, history and completion of command names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ptzctl {

class LineInput {
 public:
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;
  virtual ~LineInput() = default;

  // The next line without its newline; nothing at the end of input or when
  // a signal asked ptzctl to end.
  [[nodiscard]] virtual std::optional<std::string> next() = 0;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] int line_number() const { return line_number_; }
  [[nodiscard]] bool is_terminal() const { return terminal_; }

  // `name` is what messages call the input ("stdin").
  [[nodiscard]] static std::unique_ptr<LineInput> open_stdin(std::string name);

 protected:
  LineInput(std::string name, bool terminal) : name_(std::move(name)), terminal_(terminal) {}
  void count_line() { ++line_number_; }

 private:
  std::string name_;
  int line_number_ = 0;
  bool terminal_;
};

// Whether this build has the prompt with line editing (libedit).
[[nodiscard]] bool have_line_editing();

// The command names that start with `prefix`, for completion.
[[nodiscard]] std::vector<std::string> complete_command(const std::string& prefix);

}  // namespace ptzctl
