// Lowering the number of threads a process may start, for the tests of what the
// library does when its workers cannot all be started.
#pragma once

namespace velunor::platform {

// Why this system cannot limit a process's threads, or null when it can.
const char* ThreadLimitUnavailableReason();

// Lets the calling process start at most `headroom` more threads than it has. Call
// it only in a child process with no other thread: it may give up privileges. Returns
// false when the limit cannot be put in place.
bool LimitThreadsTo(int headroom);

}  // namespace velunor::platform
