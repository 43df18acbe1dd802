/*
 * Refuses any thread limit, whatever the headroom, and supplies the reason as text.
 */
#include "platform/thread_limit.h"

namespace velunor::platform {

const char* ThreadLimitUnavailableReason() {
  return "Windows has no per-user limit on threads (RLIMIT_NPROC) that a process could lower "
         "for itself";
}

bool LimitThreadsTo(int) { return false; }

}  // namespace velunor::platform
