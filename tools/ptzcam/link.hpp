// The symbolic link beside a pseudo-terminal, for a host configured with a
// fixed path. ptzcam never takes over a path that something else has: a
// link left dangling by a ptzcam that was killed is replaced, anything else
// there (another ptzcam's link, a file) is refused. At exit the link is
// removed only while it is still the one made here.
#pragma once

#include <string>

namespace ptzcam {

class Link {
 public:
  // No link when `link` is empty. Throws line::LineError.
  Link(std::string target, std::string link);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link();

 private:
  std::string target_;
  std::string link_;
};

}  // namespace ptzcam
