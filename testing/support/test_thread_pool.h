// A thread pool of the tests' (and benchmarks') own with its device and run options,
// for calling entry functions and runtime routines directly, outside a voice. Its
// routine context lends more working memory than any call of the tests needs (only
// the pages a call touches become resident).
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

#include <unsupported/Eigen/CXX11/ThreadPool>

#include "xla/executable_run_options.h"
#include "xla/routine_context.h"
#include "xla/thread_pool_device.h"
#include "xla/team_thread_pool.h"

namespace velunor::testing {

class TestThreadPool {
 public:
  static constexpr std::size_t kWorkspaceFloats = std::size_t{1} << 24;

  explicit TestThreadPool(int threads) : pool_(threads, /*allowSpinning=*/true), device_(&pool_, threads) {
    context_.Reserve(kWorkspaceFloats);
    options_.set_intra_op_thread_pool(&device_);
    options_.set_routine_context(&context_);
  }
  TestThreadPool(const TestThreadPool&) = delete;
  TestThreadPool& operator=(const TestThreadPool&) = delete;

  const xla::ExecutableRunOptions* runOptions() const { return &options_; }
  // Whether a routine call since the last Restart could not be done.
  bool failed() const { return context_.failed(); }
  void Restart() { context_.StartRun(); }

 private:
  // With the voice's team, so that the routines split and share work as in a voice.
  xla::TeamThreadPool<Eigen::StlThreadEnvironment> pool_;
  Eigen::ThreadPoolDevice device_;
  xla::RoutineContext context_;
  xla::ExecutableRunOptions options_;
};

// The number of cores: the thread count of the "all cores" runs.
inline int AllCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace velunor::testing
