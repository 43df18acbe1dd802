// A thread pool of a benchmark's own with its device and run options, for calling the
// runtime routines directly, outside a voice.
#pragma once

#include <unsupported/Eigen/CXX11/Tensor>
#include <unsupported/Eigen/CXX11/ThreadPool>

#include "runtime/xla/executable_run_options.h"

namespace velunor::bench {

class BenchPool {
 public:
  explicit BenchPool(int threads) : pool_(threads, true), device_(&pool_, threads) {
    options_.set_intra_op_thread_pool(&device_);
  }
  BenchPool(const BenchPool&) = delete;
  BenchPool& operator=(const BenchPool&) = delete;

  const xla::ExecutableRunOptions* runOptions() const { return &options_; }

 private:
  Eigen::ThreadPool pool_;
  Eigen::ThreadPoolDevice device_;
  xla::ExecutableRunOptions options_;
};

}  // namespace velunor::bench
