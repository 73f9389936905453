/*
 * Reads files that hold passwords and turns the users file into a map from name to password.
 * load() checks and reads the file, then from_text() parses it line by line through
 * for_each_entry(), so parsing can run on text without a file. The file reader returns its refusal
 * as text, which lets a caller throw its own exception type; the parser throws UsersError.
 */
#include "ptzd/users.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ptzd {

std::optional<std::string> read_password_file(const std::string& path, const std::string& kind,
                                              std::string& text) {
  const std::string named = kind.empty() ? path : kind + " " + path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return "cannot read " + named + ": " + std::strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return named + " is not a regular file";
  }
  // One permission bit for group or others is enough to refuse the file: 0640 leaves 040 under the
  // mask, 0600 leaves 0.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return named + " has mode " + mode + ": it holds passwords, make it 0600 (chmod 600 " + path +
           ")";
  }
  std::ifstream in(path);
  if (!in) {
    return "cannot read " + named + ": " + std::strerror(errno);
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  text = whole.str();
  return std::nullopt;
}

void for_each_entry(const std::string& text,
                    const std::function<void(const std::string& line, int number)>& entry) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Skipped lines count too, so the number matches the one an editor shows.
    ++number;
    // Taking '\r' off first makes an empty line of a CRLF file count as blank.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    entry(line, number);
  }
}

Users Users::load(const std::string& path) {
  std::string text;
  if (const auto refused = read_password_file(path, "users file", text)) {
    throw UsersError(*refused);
  }
  return from_text(text, path);
}

Users Users::from_text(const std::string& text, const std::string& origin) {
  Users users;
  for_each_entry(text, [&](const std::string& line, int number) {
    // The first colon splits the line, so a password may contain colons: "guard:a:b" gives the
    // name "guard" and the password "a:b". Spaces are kept on both sides.
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == line.size()) {
      throw UsersError(origin + ":" + std::to_string(number) + ": expected name:password");
    }
    const std::string name = line.substr(0, colon);
    if (users.passwords_.contains(name)) {
      throw UsersError(origin + ":" + std::to_string(number) + ": " + name + " is listed twice");
    }
    users.passwords_[name] = line.substr(colon + 1);
  });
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
