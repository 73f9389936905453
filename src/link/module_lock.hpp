// One process-wide lock serialises the command functions, so that host
// threads calling at once never interleave their frames on the port or lose
// an update of the activity word. A pthread mutex with its static
// initialiser needs no constructor and no C++ runtime.
#pragma once

#include <pthread.h>

namespace vazedada::link {

extern constinit pthread_mutex_t module_mutex;

// Held by each exported command function for its whole call. The calling
// thread cannot be cancelled while it holds the lock: write(2) and poll(2)
// are cancellation points, and the module, built without exceptions, would
// leave the lock held for ever if the thread ended inside them. The
// caller's cancellation state comes back when the lock is released, so a
// cancel that arrived meanwhile acts at the thread's next cancellation point
// after the call.
class [[nodiscard]] ModuleLock {
 public:
  ModuleLock() {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &caller_cancel_state_);
    pthread_mutex_lock(&module_mutex);
  }
  ~ModuleLock() {
    pthread_mutex_unlock(&module_mutex);
    pthread_setcancelstate(caller_cancel_state_, nullptr);
  }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
  ModuleLock(ModuleLock&&) = delete;
  ModuleLock& operator=(ModuleLock&&) = delete;

 private:
  int caller_cancel_state_ = PTHREAD_CANCEL_ENABLE;
};

}  // namespace vazedada::link
