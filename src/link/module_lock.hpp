// One process-wide lock serialises the command functions, so that host
// threads calling at once never interleave their frames on the port or lose
// an update of the activity word. A pthread mutex with its static
// initialiser needs no constructor and no C++ runtime.
#pragma once

#include <poll.h>
#include <pthread.h>

#include <cerrno>

#include "link/module_state.hpp"

namespace vazedada::link {

extern constinit pthread_mutex_t module_mutex;

// Held by each exported command function for its whole call. The calling
// thread cannot be cancelled while it holds the lock: write(2) and poll(2)
// are cancellation points, and the module, built without exceptions, would
// leave the lock held for ever if the thread ended inside them.
//
// A caller of asynchronous cancel type is first switched to deferred type:
// the C library's cancel signal may already be on its way when cancellation
// is disabled, and its handler acts on an asynchronous thread wherever it
// lands, lock held or not. Deferred and disabled, a cancel waits. On release
// the caller's own state comes back first and its type last, so a pending
// cancel acts after the lock is free: at once for an asynchronous caller, at
// the next cancellation point for a deferred one.
//
// A cancel may also be on its way already: the canceller has marked the
// thread and sent the C library's cancel signal while the thread was still
// asynchronous. The C library lets such a thread out of no cancellation
// point until that signal has come (glibc 2.36 waits for it on the way out
// of each one, and its handler then ends the thread there whatever its
// cancel state). The module's first write would be that point, with the
// lock held. So an asynchronous caller first passes an empty poll(2), a
// cancellation point that costs nothing: a cancel on its way ends the
// thread there, before anything is sent or locked, or, arriving once the
// type is deferred, is only recorded for the caller's own type to act on
// after the call.
//
// Each call starts with no failure recorded (see ModuleState::call_error).
class [[nodiscard]] ModuleLock {
 public:
  ModuleLock() {
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &caller_cancel_type_);
    if (caller_cancel_type_ == PTHREAD_CANCEL_ASYNCHRONOUS) {
      let_a_cancel_on_its_way_arrive();
    }
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &caller_cancel_state_);
    pthread_mutex_lock(&module_mutex);
    module_state.call_error = 0;
  }
  ~ModuleLock() {
    pthread_mutex_unlock(&module_mutex);
    pthread_setcancelstate(caller_cancel_state_, nullptr);
    // A deferred caller's type was never changed: setting it again would
    // only cost a call into the C library on every command.
    if (caller_cancel_type_ != PTHREAD_CANCEL_DEFERRED) {
      pthread_setcanceltype(caller_cancel_type_, nullptr);
    }
  }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
  ModuleLock(ModuleLock&&) = delete;
  ModuleLock& operator=(ModuleLock&&) = delete;

 private:
  static void let_a_cancel_on_its_way_arrive() {
    const int errno_before = errno;
    static_cast<void>(::poll(nullptr, 0, 0));
    errno = errno_before;
  }

  int caller_cancel_type_ = PTHREAD_CANCEL_DEFERRED;
  int caller_cancel_state_ = PTHREAD_CANCEL_ENABLE;
};

}  // namespace vazedada::link
