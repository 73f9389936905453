/*
 * Runs the programs the benchmark needs and reads their figures from /proc. A Service forks a
 * child whose standard error goes through a pipe into a LiveLog, which the waiting calls search,
 * and stop() ends and reaps it. run() instead blocks until its program is over.
 */
#include "process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace ptzd_bench {
namespace {

// The pointers borrow the strings in argv, which must outlive the result; exec needs the null at
// the end.
std::vector<char*> arguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  return args;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/ptzd-bench-XXXXXX";
  // mkdtemp() fills in the X's in place, so pattern then holds the real path; an empty path_ tells
  // the destructor there is nothing to remove.
  path_ = ::mkdtemp(pattern.data()) ? pattern : "";
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    run({"rm", "-rf", path_});
  }
}

void TempDir::write(const std::string& name, const std::string& text) const {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the mode changes.
  std::ofstream(file(name)) << text;
  ::chmod(file(name).c_str(), 0600);
}

// execve() does not search PATH, so argv[0] must be a path. A failed exec shows only as a child
// that exits with 127, not as an error here.
Service::Service(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of the programs started; the dup2() copy on descriptor 2
  // does not inherit the flag, so the child's standard error stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return;
  }
  auto args = arguments(argv);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A benchmark stopped by a time-out or ^C takes its services with it:
    // an unattended run leaves no ptzd holding a line or a port. Only
    // system calls between fork and exec (other threads may hold locks).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl() took effect would send no signal; the changed parent pid
    // gives that away.
    if (::getppid() != parent) {
      ::_exit(127);
    }
    ::dup2(pipe_fds[1], 2);
    ::execve(args[0], args.data(), environ);
    ::_exit(127);
  }
  // The -1 must not stay: as a pid, kill() takes it to mean every process it may signal.
  if (pid_ < 0) {
    pid_ = 0;
  }
  ::close(pipe_fds[1]);
  // With the parent's write end closed, the pipe reaches its end once the last process writing to
  // it is gone.
  log_ = std::make_unique<support::LiveLog>(pipe_fds[0]);
}

Service::~Service() { stop(); }

void Service::stop() {
  if (pid_ <= 0) {
    return;
  }
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Makes a second stop(), such as the destructor's, do nothing rather than signal a pid that may
  // have been reused.
  pid_ = 0;
}

std::string Service::wait_for(const std::string& text, std::chrono::milliseconds wait) {
  return log_ ? log_->wait_for(text, wait) : "";
}

int Service::wait_for_port(std::chrono::milliseconds wait) {
  const std::string prefix = "http://127.0.0.1:";
  const auto line = wait_for(prefix, wait);
  const auto at = line.find(prefix);
  return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + prefix.size());
}

std::string Service::log() { return log_ ? log_->text() : ""; }

// Unlike Service, this looks argv[0] up in PATH; standard output is dropped, while standard error
// stays the benchmark's.
int run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto args = arguments(argv);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives 0 when the process is gone or its status has no VmRSS line.
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return 0;
}

int open_sockets(pid_t pid) {
  const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) {
    return -1;
  }
  int sockets = 0;
  while (const dirent* entry = ::readdir(listing)) {
    char target[64];
    const ssize_t length =
        ::readlink((directory + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    // readlink() adds no terminator, so only the first seven characters are compared, after the
    // length check; "." and ".." are not links, fail with -1 and are not counted.
    sockets += length > 7 && std::string(target, 7) == "socket:" ? 1 : 0;
  }
  ::closedir(listing);
  return sockets;
}

std::chrono::microseconds cpu_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The command name is in parentheses and may hold spaces: fields are
  // counted from the last ')', which ends it (state is field 3).
  const auto close = text.rfind(')');
  if (close == std::string::npos) {
    return std::chrono::microseconds(0);
  }
  // Skipping the parenthesis and the space after it makes the first word read field 3, where the
  // loop starts counting.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) {
      utime = std::strtoull(field.c_str(), nullptr, 10);
    } else if (number == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
    }
  }
  const auto ticks = static_cast<long long>(utime + stime);
  // 150 ticks at 100 a second make 1,500,000 microseconds.
  return std::chrono::microseconds(ticks * 1000000LL / ::sysconf(_SC_CLK_TCK));
}

long raise_descriptor_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Read back after setting, so the result is the limit in force even if the change was refused.
  return static_cast<long>(limit.rlim_cur);
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  // The index is rounded down, with no interpolation: for 100 values a share of 0.99 gives 98, and
  // the median of four values is the second smallest. The share must lie between 0 and 1.
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace ptzd_bench
