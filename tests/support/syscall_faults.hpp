// write(2) and nanosleep(2) as the module sees them, interposed by this test
// program: the module's calls resolve to the definitions here first. Writes
// to a watched descriptor are recorded and can be made to fail; sleeps are
// recorded and can be made to fail, and never really sleep while recorded.
// Nothing here needs GoogleTest, so other programs that drive the module
// (the fuzzer) use it too.
#pragma once

#include <cstddef>
#include <ctime>
#include <vector>

namespace vazedada::testing {

struct WriteCall {
  int fd;
  std::size_t length;
  int error;  // 0 when the write went through
};

// Records every write to `fd` from now on.
void watch_writes(int fd);

// Lets `passing` writes to the watched descriptor through, then fails the
// next `failing` ones with `error` (EIO, EINTR, ...), then lets all through.
// WRITE_TAKES_NOTHING as the error makes them return 0 without writing.
inline constexpr int WRITE_TAKES_NOTHING = -1;
void fail_writes_after(int passing, int error, int failing = 1);

// The writes to the watched descriptor since watch_writes.
std::vector<WriteCall> watched_writes();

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
