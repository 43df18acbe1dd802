// Counting the threads of the calling process, and running a check in a forked child
// that can never hang the test.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace velunor::testing {

// The number of entries of /proc/self/task, less a sanitizer runtime's own thread.
int ThreadCountOfProcess();

// A joined thread leaves /proc/self/task only once the kernel has released it, a
// moment after the join returns: waits (at most a few seconds) for the count to come
// down to `expected` and returns the last count seen.
int WaitForThreadCount(int expected);

// The highest thread count of the process seen while `work` runs on this thread; the
// monitoring thread counts itself.
template <typename Work>
int PeakThreadsDuring(Work work) {
  std::atomic<bool> done{false};
  std::atomic<int> peak{0};
  std::thread monitor([&] {
    while (!done.load()) {
      const int count = ThreadCountOfProcess();
      if (count > peak.load()) peak.store(count);
    }
  });
  work();
  done.store(true);
  monitor.join();
  return peak.load();
}

// What became of a forked child.
struct ChildOutcome {
  bool exited;     // ended by _exit; then `code` is its status
  int code;
  bool timedOut;   // killed by its own alarm
  int signal;      // the signal that ended it, 0 when it exited
};

// Runs `body` in a forked child with an alarm of `seconds`; the child ends with
// _exit(body()). Call only while the process has no other threads.
ChildOutcome RunInChild(const std::function<int()>& body, unsigned seconds);

}  // namespace velunor::testing
