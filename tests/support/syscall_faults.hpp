// write(2), send(2), poll(2) and nanosleep(2) as the module sees them,
// interposed by this test program: the module's calls resolve to the
// definitions here first. Writes and sends to a watched descriptor are
// recorded and can be made to fail or to take their time; polls of it are
// counted and can be given an answer; sleeps are recorded and can be made to
// fail, and never really sleep while recorded.
// Nothing here needs GoogleTest, so other programs that drive the module
// (the fuzzer) use it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <thread>
#include <vector>

namespace vazedada::testing {

// One write(2) or send(2), recorded once it has returned.
struct WriteCall {
  int fd;
  std::size_t length;
  int error;       // 0 when the write went through
  int send_flags;  // the flags of a send(2); -1 for a write(2)
  std::thread::id thread;
};

// Records every write to `fd` from now on.
void watch_writes(int fd);

// Lets `passing` writes to the watched descriptor through, then fails the
// next `failing` ones with `error` (EIO, EINTR, ...), then lets all through.
// WRITE_TAKES_NOTHING as the error makes them return 0 without writing.
inline constexpr int WRITE_TAKES_NOTHING = -1;
void fail_writes_after(int passing, int error, int failing = 1);
// Plans a further failure after the ones planned: `passing` writes through
// once those are done, then `failing` fail with `error`.
void then_fail_writes_after(int passing, int error, int failing = 1);

// The writes to the watched descriptor since watch_writes.
std::vector<WriteCall> watched_writes();
// How many of them have begun, the ones still blocked in the port included.
std::size_t watched_writes_started();

// Every write to the watched descriptor that goes through then waits
// `pause` before returning: a call holding the module lock holds it that
// much longer per byte, and another thread surely runs meanwhile.
void slow_writes(std::chrono::microseconds pause);

// What the next polls of the watched descriptor answer, one each in order,
// before polls pass through again: `error` non-zero fails the poll with it
// (EINTR), else the poll reports `revents` (POLLERR, POLLHUP, POLLNVAL).
struct PollAnswer {
  int error;
  short revents;
};
void answer_polls(const std::vector<PollAnswer>& answers);
// The polls of the watched descriptor since watch_writes.
std::size_t watched_polls();
// Whether a thread is waiting in a poll of the watched descriptor now.
bool watched_poll_waiting();

// Records every nanosleep of the calling thread instead of sleeping; `error`
// non-zero makes each one fail with it. Other threads sleep as usual.
void record_sleeps(int error = 0);
std::vector<timespec> recorded_sleeps();

// Back to plain pass-through for everything.
void reset_syscall_faults();

// The fixture's guard: resets on entry and exit.
class SyscallFaultScope {
 public:
  SyscallFaultScope() { reset_syscall_faults(); }
  ~SyscallFaultScope() { reset_syscall_faults(); }
  SyscallFaultScope(const SyscallFaultScope&) = delete;
  SyscallFaultScope& operator=(const SyscallFaultScope&) = delete;
};

}  // namespace vazedada::testing
