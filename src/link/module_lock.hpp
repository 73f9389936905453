// One process-wide lock serialises the command functions, so that host
// threads calling at once never interleave their frames on the port or lose
// an update of the activity word. A pthread mutex with its static
// initialiser needs no constructor and no C++ runtime.
#pragma once

#include <pthread.h>

namespace vazedada::link {

extern constinit pthread_mutex_t module_mutex;

// Held by each exported command function for its whole call.
class [[nodiscard]] ModuleLock {
 public:
  ModuleLock() { pthread_mutex_lock(&module_mutex); }
  ~ModuleLock() { pthread_mutex_unlock(&module_mutex); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
  ModuleLock(ModuleLock&&) = delete;
  ModuleLock& operator=(ModuleLock&&) = delete;
};

}  // namespace vazedada::link
