#include "ptzcam/link.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "line/error.hpp"
#include "line/holders.hpp"

namespace ptzcam {
namespace {

// Where the symbolic link at `path` points, or nothing when it is none.
std::optional<std::string> link_target(const std::string& path) {
  std::vector<char> target(4096);
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
    return std::nullopt;
  }
  return std::string(target.data(), static_cast<std::size_t>(length));
}

// Why `path` cannot be taken: it is a link to a line that exists, or no link.
std::string refusal(const std::string& path) {
  const auto target = link_target(path);
  if (!target) {
    return "cannot link " + path + ": it exists and is not a symbolic link";
  }
  std::string why = "cannot link " + path + ": it is already a link to " + *target;
  const std::string holders = line::holders_of(*target);
  if (!holders.empty()) {
    why += ", held by " + holders;
  }
  return why + " (remove it first if it is stale)";
}

}  // namespace

Link::Link(std::string target, std::string link)
    : target_(std::move(target)), link_(std::move(link)) {
  if (link_.empty()) {
    return;
  }
  for (int attempt = 0;; ++attempt) {
    if (::symlink(target_.c_str(), link_.c_str()) == 0) {
      return;
    }
    const int error = errno;
    struct stat pointed {};
    // A link to nothing is what a killed ptzcam leaves: replaced, once.
    const bool dangling =
        error == EEXIST && link_target(link_) && ::stat(link_.c_str(), &pointed) != 0;
    if (dangling && attempt == 0 && ::unlink(link_.c_str()) == 0) {
      continue;
    }
    const std::string why =
        error == EEXIST ? refusal(link_) : "cannot link " + link_ + ": " + line::errno_text(error);
    link_.clear();
    throw line::LineError(why);
  }
}

Link::~Link() {
  if (!link_.empty() && link_target(link_) == target_) {
    ::unlink(link_.c_str());
  }
}

}  // namespace ptzcam
