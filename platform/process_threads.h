// The threads of the calling process as the operating system counts them, for the
// tests that check which threads the library starts and ends.
#pragma once

namespace velunor::platform {

// The number of threads of the calling process right now, not counting a sanitizer
// runtime's own, or -1 when the system does not say.
int ThreadCountOfProcess();

// A joined thread leaves the system's count only once the system has released it, a
// moment after the join returns: waits (at most a few seconds) for the count to come
// down to `expected` and returns the last count seen.
int WaitForThreadCount(int expected);

}  // namespace velunor::platform
