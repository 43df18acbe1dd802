// Counting the threads of the calling process while work runs.
#pragma once

#include <atomic>
#include <thread>

#include "platform/process_threads.h"

namespace velunor::testing {

using platform::ThreadCountOfProcess;
using platform::WaitForThreadCount;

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

}  // namespace velunor::testing
