// A microsecond sleep for the host, which paces its commands with it.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "vazedada.h"

namespace vazedada::module {
namespace {

inline constexpr int MICROSECONDS_PER_SECOND = 1000000;
inline constexpr long NANOSECONDS_PER_MICROSECOND = 1000;

[[nodiscard]] constexpr timespec duration_of(int usec) {
  timespec duration{};
  duration.tv_sec = usec / MICROSECONDS_PER_SECOND;
  duration.tv_nsec =
      static_cast<long>(usec % MICROSECONDS_PER_SECOND) * NANOSECONDS_PER_MICROSECOND;
  return duration;
}

static_assert(duration_of(1500001).tv_sec == 1 && duration_of(1500001).tv_nsec == 500001000);
static_assert(duration_of(999999).tv_sec == 0 && duration_of(999999).tv_nsec == 999999000);

}  // namespace

extern "C" VAZEDADA_EXPORT void delay_usec(int usec) {
  if (usec < 0) {
    return;
  }
  const timespec duration = duration_of(usec);
  // An interrupted sleep ends early: the host's signal handler has run and
  // the host decides what comes next. The time left is not slept.
  // errno is kept across the message, which may change it.
  if (nanosleep(&duration, nullptr) != 0) {
    const int error = errno;
    std::perror("nanosleep");
    errno = error;
  }
}

}  // namespace vazedada::module
