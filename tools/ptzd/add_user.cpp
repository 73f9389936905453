/*
 * Turns a name and a password read from a descriptor into one entry of the users file.
 * add_user_command() checks the name, reads the password and hands both to write_user(), which
 * builds the new text in memory, writes it to a temporary file beside the old one and renames that
 * over it. Refused input comes back as a reason string and file trouble as UsersError;
 * add_user_command() turns both into a message and an exit status.
 */
#include "ptzd/add_user.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "cli/cli.hpp"
#include "ptzd/users.hpp"

namespace ptzd {
namespace {

constexpr std::size_t MAX_PASSWORD = 1024;

bool has_control(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

[[noreturn]] void fail(const std::string& what) {
  // Reads errno now, so a caller that cleans up first has to save errno and put it back.
  throw UsersError(what + ": " + std::strerror(errno));
}

// One line from `fd`, its '\r' taken off; false at the end of input
// before any byte.
bool read_line(int fd, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  bool any = false;
  char c = 0;
  for (;;) {
    // One byte at a time, so whatever follows the newline stays unread in the descriptor.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0 || c == '\n') {
      break;
    }
    any = true;
    if (line.size() < MAX_PASSWORD) {
      line += c;
    } else {
      // The rest of an overlong line is still read to its end, so it is not taken for the next
      // answer.
      too_long = true;
    }
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  // An empty line counts as a line; only input that ends before any byte gives false.
  return any || c == '\n';
}

void say(int terminal, const std::string& text) {
  if (::write(terminal, text.data(), text.size()) < 0) {
    // The descriptor may be open for reading only; the prompt then goes to standard error.
    [[maybe_unused]] const auto wrote = ::write(STDERR_FILENO, text.data(), text.size());
  }
}

// Asks on the terminal with echo off; the terminal is set back however
// the reading ends. Echo goes off (and what was typed ahead is dropped)
// before the prompt, so nothing typed after it is ever shown.
std::optional<std::string> ask(int terminal, const std::string& prompt, std::string& why) {
  termios before{};
  ::tcgetattr(terminal, &before);
  termios quiet = before;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The newline alone is still echoed, so the next output starts on a line of its own.
  quiet.c_lflag |= ECHONL;
  ::tcsetattr(terminal, TCSAFLUSH, &quiet);
  say(terminal, prompt);
  std::string line;
  bool too_long = false;
  const bool got = read_line(terminal, line, too_long);
  ::tcsetattr(terminal, TCSANOW, &before);
  if (!got) {
    why = "no password: the input ended";
    return std::nullopt;
  }
  if (too_long) {
    why = "the password is longer than " + std::to_string(MAX_PASSWORD) + " bytes";
    return std::nullopt;
  }
  return line;
}

// "users" gives ".", "/users" gives "/" and "/etc/users" gives "/etc".
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file's lines with NAME's put in: in its old place, else at the end.
std::string with_user(const std::string& old, const std::string& name, const std::string& password,
                      bool& replaced) {
  const std::string entry = name + ":" + password;
  std::string text;
  replaced = false;
  std::istringstream lines(old);
  std::string line;
  while (std::getline(lines, line)) {
    const bool comment = line.empty() || line.front() == '#';
    // The ':' is part of the comparison, so "ann" does not match the line of "anna".
    const bool ours = !comment && line.compare(0, name.size() + 1, name + ":") == 0;
    if (!ours) {
      // Only the '\n' was cut off, so a '\r' stays; a last line without a newline gains one.
      text += line + "\n";
    } else if (!replaced) {
      // The old line's '\r', if any, goes with it.
      text += entry + "\n";
      replaced = true;
    }
    // A second line for NAME (which ptzd refuses) is left out.
  }
  if (!replaced) {
    text += entry + "\n";
  }
  return text;
}

void write_all(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote < 0) {
      fail("cannot write " + path);
    }
    // write() may take only part of the text; the next round goes on from there.
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

std::optional<std::string> refuse_user_name(const std::string& name) {
  // Has to come first: front() below needs at least one character.
  if (name.empty()) {
    return std::string("the user name is empty");
  }
  if (name.find(':') != std::string::npos) {
    return "the user name " + name + " has a ':' (the file's separator)";
  }
  if (has_control(name)) {
    return std::string("the user name has a control character");
  }
  if (name.front() == '#') {
    return "the user name " + name + " starts with '#' (a comment in the file)";
  }
  return std::nullopt;
}

std::optional<std::string> read_new_password(int input, std::string& why) {
  std::optional<std::string> password;
  if (::isatty(input) == 1) {
    password = ask(input, "Password: ", why);
    if (!password) {
      return std::nullopt;
    }
    // With echo off a typing slip cannot be seen, hence the second time.
    const auto again = ask(input, "The same password again: ", why);
    if (!again) {
      return std::nullopt;
    }
    if (*again != *password) {
      why = "the two passwords differ: nothing written";
      return std::nullopt;
    }
  } else {
    std::string line;
    bool too_long = false;
    if (!read_line(input, line, too_long)) {
      why = "no password on standard input";
      return std::nullopt;
    }
    if (too_long) {
      why = "the password is longer than " + std::to_string(MAX_PASSWORD) + " bytes";
      return std::nullopt;
    }
    password = line;
  }
  // These checks serve both ways of input; two empty answers on a terminal agree and are refused
  // here.
  if (password->empty()) {
    why = "the password is empty";
    return std::nullopt;
  }
  if (has_control(*password)) {
    why = "the password has a control character";
    return std::nullopt;
  }
  return password;
}

// Takes name and password as already checked: a newline in either would split the entry into two
// lines.
AddedUser write_user(const std::string& path, const std::string& name, const std::string& password,
                     const std::string& service_user) {
  std::string old;
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    if (!S_ISREG(existing.st_mode)) {
      throw UsersError("users file " + path + " is not a regular file");
    }
    std::ifstream in(path);
    if (!in) {
      fail("cannot read users file " + path);
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    old = whole.str();
  } else if (errno != ENOENT) {
    // Only a file that does not exist counts as empty. Taking EACCES, say, for that would build a
    // file with this one user, and the rename would drop the others.
    fail("cannot read users file " + path);
  }
  AddedUser added;
  const std::string text = with_user(old, name, password, added.replaced);

  const std::string directory = directory_of(path);
  // In the same directory, because rename() cannot cross file systems.
  std::string temporary = path + ".XXXXXX";
  // mkostemp writes the name it chose over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> template_name(temporary.begin(), temporary.end());
  template_name.push_back('\0');
  // mkstemp makes it at mode 0600, so the passwords are never open wider.
  const int fd = ::mkostemp(template_name.data(), O_CLOEXEC);
  if (fd < 0) {
    fail("cannot make a file in " + directory);
  }
  temporary = template_name.data();
  // A failure in here removes the temporary file and leaves the one at `path` as it was.
  try {
    write_all(fd, text, temporary);
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
      fail("cannot set the mode of " + temporary);
    }
    if (exists) {
      // Asked for only when it differs; if the change is not permitted, the write fails rather
      // than hand the file to another owner.
      if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
          ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        fail("cannot give " + temporary + " the owner of " + path);
      }
    } else if (::geteuid() == 0) {
      // At mode 0600 a file left to root could not be read by a service running as this user.
      if (const passwd* user = ::getpwnam(service_user.c_str())) {
        if (::fchown(fd, user->pw_uid, user->pw_gid) != 0) {
          fail("cannot give " + temporary + " to " + service_user);
        }
      }
    }
    // Before the rename, or a crash could leave the new name on contents that never reached the
    // disk.
    if (::fsync(fd) != 0) {
      fail("cannot sync " + temporary);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) {
      fail("cannot write " + temporary);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // unlink() may change errno, which fail() puts into the message.
    const int failure = errno;
    ::unlink(temporary.c_str());
    errno = failure;
    fail("cannot put " + temporary + " in place of " + path);
  }
  // The rename itself is durable once the directory is.
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename is done by now: a failure here is reported although the new entry is already in the
  // file.
  if (dir < 0 || ::fsync(dir) != 0) {
    const int failure = errno;
    if (dir >= 0) {
      ::close(dir);
    }
    errno = failure;
    fail("cannot sync " + directory);
  }
  ::close(dir);
  return added;
}

int add_user_command(const std::string& path, const std::string& name, int input,
                     const std::string& service_user) {
  if (path.empty()) {
    std::cerr << "ptzd: --add-user needs --users FILE\n";
    return cli::EXIT_USAGE;
  }
  // Checked before the password is asked for, so nobody types one for a name that cannot be used.
  if (const auto refused = refuse_user_name(name)) {
    std::cerr << "ptzd: " << *refused << "\n";
    return cli::EXIT_USAGE;
  }
  std::string why;
  const auto password = read_new_password(input, why);
  if (!password) {
    std::cerr << "ptzd: " << why << "\n";
    return cli::EXIT_USAGE;
  }
  try {
    const auto added = write_user(path, name, *password, service_user);
    std::cout << (added.replaced ? "ptzd: new password for " : "ptzd: added ") << name << " in "
              << path << "\n";
    return cli::EXIT_OK;
  } catch (const UsersError& error) {
    // Trouble with the file gives EXIT_FAILED, where refused input gave EXIT_USAGE.
    std::cerr << "ptzd: " << error.what() << "\n";
    return cli::EXIT_FAILED;
  }
}

}  // namespace ptzd
