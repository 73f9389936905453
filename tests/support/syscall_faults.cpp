/*
 * Stands between the program's callers of write, send, poll and nanosleep and the real calls, so
 * that a test can script failures and see what was attempted. The setup functions fill one shared
 * state under its mutex, and the four interposers at the end consult it on each call and either
 * answer themselves or pass the call on. An atomic flag lets calls skip the mutex until something
 * is watched or recorded. Planned write failures and poll answers take effect only for the
 * descriptor given to watch_writes, and the reset function forgets that descriptor along with the
 * plans.
 */
#include "support/syscall_faults.hpp"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>

namespace vazedada::testing {
namespace {

// Both counts are run down in place while the entry is at the front of the plan, so an entry
// describes what is left of the failure, not what was asked for.
struct PlannedFailure {
  int passing;
  int error;
  int failing;
};

struct FaultState {
  std::mutex mutex;
  int watched_fd = -1;
  // The planned failures, in order; each counts its passing writes from the
  // end of the one before.
  std::deque<PlannedFailure> plan;
  std::vector<WriteCall> writes;
  std::chrono::microseconds write_pause{0};
  std::deque<PollAnswer> poll_answers;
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
// Counted before the real call, while the record is added after it returns. A write blocked in a
// full port therefore shows up here but not yet in the list of writes.
std::atomic<std::size_t> writes_started{0};
std::atomic<std::size_t> polls{0};
std::atomic<int> polls_waiting{0};

// The C library's own write, send and poll, found past this program's:
// like the module's calls, they are cancellation points.
template <typename Function>
Function* next_definition(const char* name) {
  void* const symbol = dlsym(RTLD_NEXT, name);
  Function* function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  // The bytes are copied because standard C++ does not guarantee a cast from an object pointer to
  // a function pointer; the assertion above makes sure both have the same size.
  __builtin_memcpy(static_cast<void*>(&function), static_cast<const void*>(&symbol),
                   sizeof function);
  return function;
}

ssize_t real_write(int fd, const void* buffer, std::size_t count) {
  static auto* const next = next_definition<ssize_t(int, const void*, std::size_t)>("write");
  return next(fd, buffer, count);
}

ssize_t real_send(int fd, const void* buffer, std::size_t count, int flags) {
  static auto* const next = next_definition<ssize_t(int, const void*, std::size_t, int)>("send");
  return next(fd, buffer, count, flags);
}

int real_poll(pollfd* fds, nfds_t count, int timeout) {
  static auto* const next = next_definition<int(pollfd*, nfds_t, int)>("poll");
  return next(fds, count, timeout);
}

void pause_for(std::chrono::microseconds pause) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  timespec duration{};
  duration.tv_sec = static_cast<time_t>(seconds.count());
  // nanosleep wants whole seconds and the rest in nanoseconds: 1500000 microseconds become 1
  // second and 500000 * 1000 = 500000000 nanoseconds.
  duration.tv_nsec = static_cast<long>((pause - seconds).count() * 1000);
  // The raw system call goes round this program's own nanosleep, which would otherwise record the
  // pause as a sleep of the module and return at once.
  syscall(SYS_nanosleep, &duration, nullptr);
}

bool watched(int fd) {
  // The relaxed load orders nothing by itself; the mutex below does that for the descriptor. Watch
  // the descriptor before starting the threads that write to it, or an early write may still see
  // false and go unrecorded.
  if (!anything_planned.load(std::memory_order_relaxed)) {
    return false;
  }
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  return fd == s.watched_fd;
}

// Decides the fate of one write to the watched descriptor: 0 to let it
// through, else its errno.
int planned_write_error() {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  ++writes_started;
  if (s.plan.empty()) {
    return 0;
  }
  PlannedFailure& next = s.plan.front();
  // With passing 2, failing 1 and EIO, two writes get 0, the third gets EIO and removes the entry,
  // and the fourth is judged by the next entry or goes through.
  if (next.passing > 0) {
    --next.passing;
    return 0;
  }
  const int error = next.error;
  if (--next.failing <= 0) {
    s.plan.pop_front();
  }
  return error;
}

// Records a write that has returned; pauses after one that went through
// when writes are slowed down.
void record_write(int fd, std::size_t count, int error, int send_flags) {
  FaultState& s = state();
  std::chrono::microseconds pause{0};
  {
    const std::lock_guard lock(s.mutex);
    s.writes.push_back(WriteCall{fd, count, error, send_flags, std::this_thread::get_id()});
    // The pause is copied out so that the sleep happens after the mutex is released; other threads
    // can go on recording and querying meanwhile.
    pause = s.write_pause;
  }
  if (error == 0 && pause.count() > 0) {
    pause_for(pause);
  }
}

// write and send alike: the plan decides, the real call does the rest.
template <typename RealCall>
ssize_t planned_write(int fd, std::size_t count, int send_flags, RealCall&& real_call) {
  if (!watched(fd)) {
    return real_call();
  }
  const int error = planned_write_error();
  ssize_t result = 0;
  int outcome = 0;
  if (error == WRITE_TAKES_NOTHING) {
    result = 0;
  } else if (error != 0) {
    result = -1;
  } else {
    result = real_call();
    // A failure of the real call is recorded with its own errno, so an error in the list need not
    // come from the plan.
    outcome = result < 0 ? errno : 0;
  }
  // Recording may allocate or sleep, and either can change errno, so the caller's value is put
  // back afterwards. WRITE_TAKES_NOTHING is negative and never ends up in errno.
  const int saved_errno = errno;
  record_write(fd, count, error != 0 ? error : outcome, send_flags);
  errno = error > 0 ? error : saved_errno;
  return result;
}

}  // namespace

// Starts the records and counters afresh but leaves planned failures, poll answers and the write
// pause in place.
void watch_writes(int fd) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  s.watched_fd = fd;
  s.writes.clear();
  writes_started = 0;
  polls = 0;
  anything_planned = true;
}

void fail_writes_after(int passing, int error, int failing) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  // Replaces the whole plan, including entries that were partly used up.
  s.plan.assign(1, PlannedFailure{passing, error, failing});
}

void then_fail_writes_after(int passing, int error, int failing) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  // After fail_writes_after(2, EINTR), a call with (0, EIO) makes the third write fail with EINTR
  // and the fourth with EIO; the fifth goes through.
  s.plan.push_back(PlannedFailure{passing, error, failing});
}

std::vector<WriteCall> watched_writes() {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  return s.writes;
}

std::size_t watched_writes_started() { return writes_started.load(); }

void slow_writes(std::chrono::microseconds pause) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  s.write_pause = pause;
}

void answer_polls(const std::vector<PollAnswer>& answers) {
  FaultState& s = state();
  const std::lock_guard lock(s.mutex);
  s.poll_answers.assign(answers.begin(), answers.end());
}

std::size_t watched_polls() { return polls.load(); }

bool watched_poll_waiting() { return polls_waiting.load() > 0; }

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
  s.plan.clear();
  s.writes.clear();
  s.write_pause = std::chrono::microseconds{0};
  s.poll_answers.clear();
  writes_started = 0;
  polls = 0;
  s.sleeps_recorded = false;
  s.sleep_error = 0;
  s.sleeps.clear();
}

}  // namespace vazedada::testing

// The interposers. They keep the C library's contract: a failure sets errno
// and returns -1.
extern "C" ssize_t write(int fd, const void* buffer, std::size_t count) {
  using namespace vazedada::testing;
  return planned_write(fd, count, -1, [&] { return real_write(fd, buffer, count); });
}

extern "C" ssize_t send(int fd, const void* buffer, std::size_t count, int flags) {
  using namespace vazedada::testing;
  return planned_write(fd, count, flags, [&] { return real_send(fd, buffer, count, flags); });
}

// The C library declares poll's array write-only, which it is not: the
// caller fills in the descriptors and events.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  using namespace vazedada::testing;
  // The count is tested first, so the array is read only when it has exactly one entry; polls of
  // several descriptors pass straight through.
  if (count == 1 && watched(fds[0].fd)) {
    ++polls;
    FaultState& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.poll_answers.empty()) {
      // A scripted answer is used once and returned immediately, whatever the timeout.
      const PollAnswer answer = s.poll_answers.front();
      s.poll_answers.pop_front();
      lock.unlock();
      if (answer.error != 0) {
        errno = answer.error;
        return -1;
      }
      fds[0].revents = answer.revents;
      return 1;
    }
    // The mutex must be free during the real poll, which may block for the whole timeout while
    // other threads write or ask watched_poll_waiting.
    lock.unlock();
    ++polls_waiting;
    const int ready = real_poll(fds, count, timeout);
    const int saved_errno = errno;
    --polls_waiting;
    errno = saved_errno;
    return ready;
  }
  return real_poll(fds, count, timeout);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

extern "C" int nanosleep(const timespec* duration, timespec* remaining) {
  using namespace vazedada::testing;
  if (anything_planned.load(std::memory_order_relaxed)) {
    FaultState& s = state();
    const std::lock_guard lock(s.mutex);
    // Only the thread that called record_sleeps is caught. Its sleep returns at once, and the
    // remaining time is left unwritten even when a planned error is reported.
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
