#include "support/syscall_faults.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace vazedada::testing {
namespace {

struct FaultState {
  std::mutex mutex;
  int watched_fd = -1;
  int passing = -1;  // < 0: no failure planned
  int failing = 0;
  int error = 0;
  std::vector<WriteCall> writes;
  bool sleeps_recorded = false;
  pthread_t sleeper{};  // the thread whose sleeps are recorded
  int sleep_error = 0;
  std::vector<timespec> sleeps;
};

FaultState& state() {
  static FaultState* const instance = new FaultState;  // outlives every static destructor
  return *instance;
}

// Quick test without the lock, so that writes nobody watches (test output,
// the threads of the concurrency tests) stay cheap.
std::atomic<bool> anything_planned{false};

ssize_t real_write(int fd, const void* buffer, std::size_t count) {
  return static_cast<ssize_t>(syscall(SYS_write, fd, buffer, count));
}

// Decides the fate of one write to fd: 0 to let it through, else its errno.
int planned_write_error(int fd, std::size_t count) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  if (fd != s.watched_fd) {
    return 0;
  }
  int error = 0;
  if (s.passing == 0 && s.failing > 0) {
    error = s.error;
    if (--s.failing == 0) {
      s.passing = -1;
    }
  } else if (s.passing > 0) {
    --s.passing;
  }
  s.writes.push_back(WriteCall{fd, count, error});
  return error;
}

}  // namespace

void watch_writes(int fd) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  s.watched_fd = fd;
  s.writes.clear();
  anything_planned = true;
}

void fail_writes_after(int passing, int error, int failing) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  s.passing = passing;
  s.error = error;
  s.failing = failing;
}

std::vector<WriteCall> watched_writes() {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  return s.writes;
}

void record_sleeps(int error) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  s.sleeps_recorded = true;
  s.sleeper = pthread_self();
  s.sleep_error = error;
  s.sleeps.clear();
  anything_planned = true;
}

std::vector<timespec> recorded_sleeps() {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  return s.sleeps;
}

void reset_syscall_faults() {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  anything_planned = false;
  s.watched_fd = -1;
  s.passing = -1;
  s.failing = 0;
  s.error = 0;
  s.writes.clear();
  s.sleeps_recorded = false;
  s.sleep_error = 0;
  s.sleeps.clear();
}

}  // namespace vazedada::testing

// The interposers. They keep the C library's contract: a failure sets errno
// and returns -1.
extern "C" ssize_t write(int fd, const void* buffer, std::size_t count) {
  using namespace vazedada::testing;
  if (anything_planned.load(std::memory_order_relaxed)) {
    if (const int error = planned_write_error(fd, count); error == WRITE_TAKES_NOTHING) {
      return 0;
    } else if (error != 0) {
      errno = error;
      return -1;
    }
  }
  return real_write(fd, buffer, count);
}

extern "C" int nanosleep(const timespec* duration, timespec* remaining) {
  using namespace vazedada::testing;
  if (anything_planned.load(std::memory_order_relaxed)) {
    FaultState& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.sleeps_recorded && pthread_equal(s.sleeper, pthread_self()) != 0) {
      s.sleeps.push_back(*duration);
      if (s.sleep_error != 0) {
        errno = s.sleep_error;
        return -1;
      }
      return 0;
    }
  }
  return static_cast<int>(syscall(SYS_nanosleep, duration, remaining));
}
