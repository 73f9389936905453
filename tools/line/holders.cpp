#include "line/holders.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace line {
namespace {

// The open descriptors of process `pid` that are the device `device`.
bool holds(const std::string& pid, dev_t device) {
  const std::string dir = "/proc/" + pid + "/fd";
  DIR* const fds = ::opendir(dir.c_str());
  if (fds == nullptr) {
    return false;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(fds)) {
    struct stat target {};
    if (entry->d_name[0] != '.' && ::stat((dir + "/" + entry->d_name).c_str(), &target) == 0 &&
        S_ISCHR(target.st_mode) && target.st_rdev == device) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

std::string process_name(const std::string& pid) {
  std::string name;
  std::ifstream comm("/proc/" + pid + "/comm");
  std::getline(comm, name);
  return "process " + pid + (name.empty() ? "" : " (" + name + ")");
}

// The processes holding a flock on the file `line` is, from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 1234 00:18:5 0 EOF" (device major:minor in
// hex, then the inode).
std::string lock_holders(const struct stat& line) {
  std::array<char, 64> where{};
  std::snprintf(where.data(), where.size(), "%02x:%02x:%llu", major(line.st_dev),
                minor(line.st_dev), static_cast<unsigned long long>(line.st_ino));
  std::ifstream locks("/proc/locks");
  std::string holders;
  for (std::string entry; std::getline(locks, entry);) {
    std::istringstream fields(entry);
    std::string number;
    std::string kind;
    std::string mode;
    std::string access;
    std::string pid;
    std::string file;
    fields >> number >> kind;
    if (kind == "->") {  // a waiter, not a holder
      continue;
    }
    fields >> mode >> access >> pid >> file;
    if (kind == "FLOCK" && file == where.data()) {
      holders += (holders.empty() ? "" : ", ") + process_name(pid);
    }
  }
  return holders;
}

}  // namespace

std::string holders_of(const std::string& path) {
  struct stat line {};
  if (::stat(path.c_str(), &line) != 0 || !S_ISCHR(line.st_mode)) {
    return "";
  }
  // The lock's holder is the one that matters; failing that, whoever has
  // the line open.
  std::string holders = lock_holders(line);
  if (!holders.empty()) {
    return holders;
  }
  const std::string self = std::to_string(::getpid());
  DIR* const proc = ::opendir("/proc");
  if (proc == nullptr) {
    return "";
  }
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self ||
        !holds(pid, line.st_rdev)) {
      continue;
    }
    holders += (holders.empty() ? "" : ", ") + process_name(pid);
  }
  ::closedir(proc);
  return holders;
}

}  // namespace line
