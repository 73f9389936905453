// Who may drive the cameras: a file of "name:password" lines. Digest
// checks (WS-UsernameToken, HTTP digest) need each password itself, so the
// file must be readable by ptzd's user alone.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace ptzd {

// A file that holds passwords (the users file, the stream logins): read
// whole into `text` when it is a regular file its group and others cannot
// open (mode 0600 or stricter); otherwise the reason, naming it as `kind`
// and its path ("users file /etc/ptzd/users has mode 0644: ...").
std::optional<std::string> read_password_file(const std::string& path, const std::string& kind,
                                              std::string& text);

// Calls `entry` with each line of such a file's `text` and its number,
// its '\r' taken off, blank lines and lines starting with '#' skipped.
void for_each_entry(const std::string& text,
                    const std::function<void(const std::string& line, int number)>& entry);

class UsersError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Users {
 public:
  // Reads the file. Throws UsersError when it cannot be read, when its
  // mode lets its group or others in (anything wider than 0600), when a
  // line is not "name:password", or when it names nobody. Blank lines and
  // lines starting with '#' are skipped.
  static Users load(const std::string& path);
  // For tests and fuzzers.
  static Users from_text(const std::string& text, const std::string& origin);

  [[nodiscard]] std::optional<std::string> password(const std::string& name) const;
  [[nodiscard]] std::size_t size() const { return passwords_.size(); }

 private:
  std::map<std::string, std::string> passwords_;
};

}  // namespace ptzd
