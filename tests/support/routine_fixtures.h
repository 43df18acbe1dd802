// What the runtime-routine tests need around a call: a pool of their own with its
// device and run options, and the process's thread count.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

#include <unsupported/Eigen/CXX11/Tensor>
#include <unsupported/Eigen/CXX11/ThreadPool>

#include "runtime/xla/executable_run_options.h"

namespace velunor::routines_testing {

class RoutinePool {
 public:
  explicit RoutinePool(int threads) : pool_(threads), device_(&pool_, threads) {
    options_.set_intra_op_thread_pool(&device_);
  }
  RoutinePool(const RoutinePool&) = delete;
  RoutinePool& operator=(const RoutinePool&) = delete;

  const xla::ExecutableRunOptions* runOptions() const { return &options_; }

 private:
  Eigen::ThreadPool pool_;
  Eigen::ThreadPoolDevice device_;
  xla::ExecutableRunOptions options_;
};

// The entries of /proc/self/task.
inline int ProcessThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

// A joined thread leaves /proc/self/task a moment after the join returns: waits (a
// few seconds at most) for the count to come down to `expected`, returns the last seen.
inline int WaitForProcessThreadCount(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = ProcessThreadCount();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ProcessThreadCount();
  }
  return count;
}

}  // namespace velunor::routines_testing
