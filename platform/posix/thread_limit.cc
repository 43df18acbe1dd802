// The thread limit is RLIMIT_NPROC, which counts every task of the user.
#include "platform/thread_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process_threads.h"

namespace velunor::platform {

const char* ThreadLimitUnavailableReason() { return nullptr; }

// Drops root (which the limit does not bind) to an unprivileged user of its own (so
// that children of tests running in parallel do not count against each other), then
// lowers RLIMIT_NPROC to the user's current number of tasks plus `headroom`, found by
// starting threads until the kernel refuses.
bool LimitThreadsTo(int headroom) {
  if (geteuid() == 0) {
    const auto user = static_cast<uid_t>(100000 + getpid() % 1000000);
    if (setgid(user) != 0 || setuid(user) != 0) return false;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
  // Raise a soft limit S until some, but not all, of S probe threads start: then the
  // user has S minus the started number of tasks.
  for (rlim_t soft = 1; soft <= limit.rlim_max && soft <= 4096; soft *= 2) {
    const rlimit trial{soft, limit.rlim_max};
    if (setrlimit(RLIMIT_NPROC, &trial) != 0) return false;
    std::vector<std::thread> probes;
    bool refused = false;
    std::atomic<bool> release{false};
    while (!refused && probes.size() < soft) {
      try {
        probes.emplace_back([&release] {
          while (!release.load()) std::this_thread::yield();
        });
      } catch (const std::system_error&) {
        refused = true;
      }
    }
    const rlim_t started = probes.size();
    release = true;
    for (std::thread& probe : probes) probe.join();
    if (WaitForThreadCount(1) != 1) return false;
    if (started == 0) continue;
    const rlimit tight{soft - started + static_cast<rlim_t>(headroom), limit.rlim_max};
    return refused && setrlimit(RLIMIT_NPROC, &tight) == 0;
  }
  return false;
}

}  // namespace velunor::platform
