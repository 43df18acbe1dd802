// The runtime routines' check of their preconditions: on failure, one line on
// standard error naming the routine's source position and the condition, then an
// abort. The position is the routine's own identity, fixed by the callers'
// expectations, so it is passed as text rather than taken from __FILE__/__LINE__.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace xla {

[[noreturn]] inline void LightweightCheckFailed(const char* position, const char* condition) {
  std::fprintf(stderr, "%s Failed XLA_LIGHTWEIGHT_QCHECK %s\n", position, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace xla

#define XLA_LIGHTWEIGHT_CHECK_AT(position, condition) \
  do {                                                \
    if (!(condition)) ::xla::LightweightCheckFailed(position, #condition); \
  } while (false)
