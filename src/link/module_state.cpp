/*
 * Defines the shared state and its mutex; constinit makes run-time initialisation a compile error.
 */
#include "link/module_state.hpp"
#include "link/module_lock.hpp"

namespace vazedada::link {

constinit ModuleState module_state{};
constinit pthread_mutex_t module_mutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace vazedada::link
