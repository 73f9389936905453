// Host threads cancelled inside a call: blocked on a full line, or of
// asynchronous type and cancelled anywhere, the call's frame is whole, the
// host's own cleanup runs, and the module is left usable for the next
// thread.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

using namespace std::chrono_literals;

// A host thread blocked in a write on a full line (a pipe, a
// pseudo-terminal nobody reads, a socket) is cancelled. The call goes on to
// its end once the line drains, its frame whole; the cancel acts at the
// thread's next cancellation point after it; and the module is free for the
// next thread.
struct CancelledCaller {
  const ModuleApi* api = nullptr;
  std::atomic<int> result{-2};
  std::atomic<bool> returned{false};
  std::atomic<bool> passed_cancellation_point{false};
};

void* call_then_meet_a_cancellation_point(void* context) {
  auto& caller = *static_cast<CancelledCaller*>(context);
  caller.result = caller.api->preset_move(5);
  caller.returned = true;
  pthread_testcancel();
  caller.passed_cancellation_point = true;
  return nullptr;
}

class ConcurrencyCancel : public ::testing::TestWithParam<Port::Kind> {
 protected:
  SyscallFaultScope faults;
  LoadedModule module;
  Port port{GetParam()};
};

TEST_P(ConcurrencyCancel, CancelledCallerLeavesTheModuleUsable) {
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  port.shrink_buffer();
  const std::size_t filler = port.fill_buffer();
  ASSERT_GT(filler, 0U);
  watch_writes(port.fd());

  CancelledCaller caller;
  caller.api = &module.api();
  pthread_t thread{};
  ASSERT_EQ(pthread_create(&thread, nullptr, call_then_meet_a_cancellation_point, &caller), 0);
  while (watched_writes_started() == 0) {
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(20ms);  // well inside the blocked write
  ASSERT_EQ(pthread_cancel(thread), 0);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(caller.returned.load());

  // The line drains; another thread's call must get through.
  Bytes received = port.take_bytes();
  std::atomic<int> other_result{-2};
  std::thread other([&] { other_result = module->preset_move(6); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (other_result.load() == -2 && std::chrono::steady_clock::now() < deadline) {
    const Bytes more = port.take_bytes();
    received.insert(received.end(), more.begin(), more.end());
    std::this_thread::sleep_for(1ms);
  }
  if (other_result.load() == -2) {
    other.detach();  // stuck on the lock for good
    FAIL() << "the module stayed locked after the cancelled call";
  }
  other.join();
  void* status = nullptr;
  ASSERT_EQ(pthread_join(thread, &status), 0);
  const std::size_t expected_size = filler + 2 * FRAME_SIZE;
  if (received.size() < expected_size) {
    port.wait_for_bytes(expected_size - received.size());
  }
  const Bytes more = port.take_bytes();
  received.insert(received.end(), more.begin(), more.end());

  EXPECT_EQ(status, PTHREAD_CANCELED);
  EXPECT_TRUE(caller.returned.load());
  EXPECT_FALSE(caller.passed_cancellation_point.load());
  EXPECT_EQ(caller.result.load(), 5);
  EXPECT_EQ(other_result.load(), 6);
  ASSERT_GE(received.size(), filler);
  EXPECT_EQ(hex(Bytes(received.begin() + static_cast<std::ptrdiff_t>(filler), received.end())),
            hex(frames_bytes(1, {{0x00, 0x07, 0x00, 0x05}, {0x00, 0x07, 0x00, 0x06}})));
}

INSTANTIATE_TEST_SUITE_P(Lines, ConcurrencyCancel,
                         ::testing::Values(Port::Kind::pipe, Port::Kind::pseudo_terminal,
                                           Port::Kind::socket),
                         [](const auto& test_info) { return kind_name(test_info.param); });

// A host thread of asynchronous cancel type, calling in a loop, cancelled
// at a random moment, round after round: wherever the cancel lands, the
// thread ends cancelled (joined as PTHREAD_CANCELED), the module is free for
// the next call, and every call that returned left the thread's cancel state
// and type as they were. The loop itself does nothing but call and check,
// so a cancel landing in it is harmless.
struct AsyncCaller {
  const ModuleApi* api = nullptr;
  // Counted with the compiler's atomic built-ins as plain loads and stores:
  // on ARMv5 an atomic add is a call into the runtime's helpers, which a
  // cancel landing inside cannot be unwound from. 32 bits, since ARMv5 has
  // no 64-bit atomics.
  std::uint32_t calls = 0;
  std::atomic<bool> state_changed{false};
};

void* call_until_cancelled(void* context) {
  auto& caller = *static_cast<AsyncCaller*>(context);
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  for (;;) {
    static_cast<void>(caller.api->preset_move(7));
    // Setting what should be there reads what is there.
    int type = -1;
    int state = -1;
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &type);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
    if (type != PTHREAD_CANCEL_ASYNCHRONOUS || state != PTHREAD_CANCEL_ENABLE) {
      caller.state_changed = true;
      break;
    }
    // Only this thread writes the count: a load and a store, with no
    // read-modify-write, which ARMv5 would make a call into a helper.
    __atomic_store_n(&caller.calls, __atomic_load_n(&caller.calls, __ATOMIC_RELAXED) + 1,
                     __ATOMIC_RELAXED);
  }
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  return context;  // not PTHREAD_CANCELED: the loop ended by itself
}

// Runs `call` on another thread; false when it has not returned within a
// few seconds (it is left behind, stuck). Woken as the call returns rather
// than polling: on an emulated board every sleep costs a scheduler tick,
// thousands of rounds over.
template <typename Call>
bool returns_soon(Call call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  std::thread thread([call, done] {
    call();
    done->set_value();
  });
  if (returned.wait_for(10s) != std::future_status::ready) {
    thread.detach();
    return false;
  }
  thread.join();
  return true;
}

TEST(ConcurrencyAsyncCancel, CancelledAnywhereLeavesTheModuleFree) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A cancel at any instruction may land inside the sanitizer's own runtime
  // (its allocator, its stack bookkeeping), which is not safe against
  // asynchronous cancellation: the plain builds run this test.
  GTEST_SKIP() << "asynchronous cancellation at random moments needs a build without sanitizers";
#endif
  constexpr int CANCELLED_ROUNDS = 3000;
  constexpr int MOST_SPINS = 4000;
  const SyscallFaultScope faults;
  const LoadedModule module;
  const int null_device = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_device, 0);
  ASSERT_EQ(module->set_address(null_device, 1), 0);
  std::minstd_rand random(20251223);
  std::uniform_int_distribution<int> spins(0, MOST_SPINS);
  int not_cancelled = 0;
  int stuck_round = -1;
  for (int round = 0; round < CANCELLED_ROUNDS; ++round) {
    AsyncCaller caller;
    caller.api = &module.api();
    pthread_t thread{};
    ASSERT_EQ(pthread_create(&thread, nullptr, call_until_cancelled, &caller), 0);
    while (__atomic_load_n(&caller.calls, __ATOMIC_RELAXED) == 0 && !caller.state_changed.load()) {
      std::this_thread::yield();
    }
    // A random moment in the calls that follow.
    const int wait = spins(random);
    for (std::atomic<int> spin = 0; spin.load(std::memory_order_relaxed) < wait;) {
      spin.fetch_add(1, std::memory_order_relaxed);
    }
    ASSERT_EQ(pthread_cancel(thread), 0);
    void* status = nullptr;
    ASSERT_EQ(pthread_join(thread, &status), 0);
    ASSERT_FALSE(caller.state_changed.load()) << "round " << round;
    if (status != PTHREAD_CANCELED) {
      ++not_cancelled;
    }
    if (!returns_soon([&module] { static_cast<void>(module->preset_move(8)); })) {
      stuck_round = round;
      break;
    }
  }
  close(null_device);
  EXPECT_EQ(stuck_round, -1) << "the module stayed locked after a cancelled call";
  EXPECT_EQ(not_cancelled, 0);
}

// A cancel held off for a call acts as the call returns, for a thread of
// asynchronous type while it is still inside the module's frames. The host's
// own cleanup (a destructor here, pthread_cleanup_push in C) must still run:
// the C library unwinds through the module's frames to reach it.
struct BlockedCaller {
  const ModuleApi* api = nullptr;
  std::atomic<bool> calling{false};
  std::atomic<bool> cleaned_up{false};
};

class CleanupOnUnwind {
 public:
  explicit CleanupOnUnwind(std::atomic<bool>& done) : done_(done) {}
  CleanupOnUnwind(const CleanupOnUnwind&) = delete;
  CleanupOnUnwind& operator=(const CleanupOnUnwind&) = delete;
  CleanupOnUnwind(CleanupOnUnwind&&) = delete;
  CleanupOnUnwind& operator=(CleanupOnUnwind&&) = delete;
  ~CleanupOnUnwind() { done_ = true; }

 private:
  std::atomic<bool>& done_;
};

void* move_on_a_full_line(void* context) {
  auto& caller = *static_cast<BlockedCaller*>(context);
  const CleanupOnUnwind cleanup{caller.cleaned_up};
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  caller.calling = true;
  static_cast<void>(caller.api->set_move(PTZ_MOVE_LEFT));
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  return context;
}

TEST(ConcurrencyAsyncCancel, HostCleanupRunsWhenTheCancelActsOnReturn) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer clears a frame's stack redzones on return and on a
  // throw, not when a cancel unwinds it, and then trips over them in its own
  // thread teardown: the other builds run this test.
  GTEST_SKIP() << "a cancelled thread's unwinding needs a build without AddressSanitizer";
#endif
  const LoadedModule module;
  int line[2] = {-1, -1};
  ASSERT_EQ(pipe(line), 0);
  // Fill the pipe, then make it blocking: the call waits in write.
  ASSERT_EQ(fcntl(line[1], F_SETFL, O_NONBLOCK), 0);
  const std::vector<char> filler(4096, 0);
  while (write(line[1], filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(fcntl(line[1], F_SETFL, 0), 0);
  ASSERT_EQ(module->set_address(line[1], 1), 0);

  BlockedCaller caller;
  caller.api = &module.api();
  pthread_t thread{};
  ASSERT_EQ(pthread_create(&thread, nullptr, move_on_a_full_line, &caller), 0);
  while (!caller.calling.load()) {
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(50ms);  // let it block in the module's write
  ASSERT_EQ(pthread_cancel(thread), 0);
  std::vector<char> drained(65536);
  void* status = nullptr;
  for (;;) {
    ASSERT_EQ(fcntl(line[0], F_SETFL, O_NONBLOCK), 0);
    static_cast<void>(read(line[0], drained.data(), drained.size()));
    if (pthread_tryjoin_np(thread, &status) == 0) {
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(status, PTHREAD_CANCELED);
  EXPECT_TRUE(caller.cleaned_up.load()) << "the host's cleanup was skipped";
  close(line[0]);
  close(line[1]);
}

}  // namespace
}  // namespace vazedada::testing
