#include "users.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ptzd {

Users Users::load(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw UsersError("cannot read users file " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw UsersError("users file " + path + " is not a regular file");
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw UsersError("users file " + path + " has mode " + mode +
                     ": it holds passwords, make it 0600 (chmod 600 " + path + ")");
  }
  std::ifstream in(path);
  if (!in) {
    throw UsersError("cannot read users file " + path + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return from_text(text.str(), path);
}

Users Users::from_text(const std::string& text, const std::string& origin) {
  Users users;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == line.size()) {
      throw UsersError(origin + ":" + std::to_string(number) + ": expected name:password");
    }
    const std::string name = line.substr(0, colon);
    if (users.passwords_.count(name) != 0) {
      throw UsersError(origin + ":" + std::to_string(number) + ": " + name + " is listed twice");
    }
    users.passwords_[name] = line.substr(colon + 1);
  }
  if (users.passwords_.empty()) {
    throw UsersError("users file " + origin + " names nobody");
  }
  return users;
}

std::optional<std::string> Users::password(const std::string& name) const {
  const auto found = passwords_.find(name);
  if (found == passwords_.end()) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace ptzd
