// The module reports a failing system call on standard error (perror), in
// the middle of whatever else is on the terminal. ptzctl points standard
// error at a pipe for the length of each call and shows what came as the
// module's: a line of its own on standard error, or the keyboard mode's
// status line, where a bare message would scribble over the screen.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace ptzctl {

class ModuleMessages {
 public:
  ModuleMessages();
  ModuleMessages(const ModuleMessages&) = delete;
  ModuleMessages& operator=(const ModuleMessages&) = delete;
  ~ModuleMessages();

  // Runs `work` (a call into the module) with standard error caught, then
  // shows each line it printed.
  template <typename Work>
  decltype(auto) around(Work&& work) {
    begin();
    auto result = std::forward<Work>(work)();
    end();
    return result;
  }

  // Gets each line the module printed; by default it goes to standard
  // error as "ptzctl: module: LINE".
  std::function<void(const std::string&)> show;

 private:
  void begin();
  void end();

  int read_end_ = -1;
  int write_end_ = -1;
  int saved_ = -1;  // standard error itself, while a call runs
  std::string partial_;
};

}  // namespace ptzctl
