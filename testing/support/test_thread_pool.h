// A thread pool of the tests' (and benchmarks') own with its device and run options,
// for calling entry functions and runtime routines directly, outside a voice.
#pragma once

#include <algorithm>
#include <thread>

#include <unsupported/Eigen/CXX11/ThreadPool>

#include "xla/contraction_kernel.h"  // Eigen's Tensor module (its ThreadPoolDevice), with the library's kernel

#include "xla/executable_run_options.h"

namespace velunor::testing {

class TestThreadPool {
 public:
  explicit TestThreadPool(int threads) : pool_(threads), device_(&pool_, threads) {
    options_.set_intra_op_thread_pool(&device_);
  }
  TestThreadPool(const TestThreadPool&) = delete;
  TestThreadPool& operator=(const TestThreadPool&) = delete;

  const xla::ExecutableRunOptions* runOptions() const { return &options_; }

 private:
  Eigen::ThreadPool pool_;
  Eigen::ThreadPoolDevice device_;
  xla::ExecutableRunOptions options_;
};

// The number of cores: the thread count of the "all cores" runs.
inline int AllCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace velunor::testing
