// The voice's thread pool: an Eigen pool with exactly the requested number of
// worker threads (spinning allowed) and the device over it that the runtime
// routines split their products on. The pool carries the team through which the
// routines share its workers (xla/team_thread_pool.h).
#pragma once

#include <functional>

#include <unsupported/Eigen/CXX11/ThreadPool>

#include "runtime/worker_starts.h"
#include "xla/thread_pool_device.h"
#include "xla/team_thread_pool.h"

// A worker that cannot be started is handled by cancelling the pool, which relies on
// the thread-local build of the pool (no start-up barrier that the missing worker
// would never reach) and on Cancel not calling into the workers' thread objects.
#ifndef EIGEN_THREAD_LOCAL
#error "the voice's thread pool needs Eigen's thread-local pool"
#endif
#ifdef EIGEN_THREAD_ENV_SUPPORTS_CANCELLATION
#error "the voice's thread pool leaves missing workers without a thread object"
#endif

namespace velunor {

// Eigen's pool takes no more workers than fit its 16-bit steal partitions.
inline constexpr int kMaxWorkerThreads = (1 << 16) - 1;

constexpr bool IsWorkerThreadCount(int threadCount) {
  return threadCount >= 1 && threadCount <= kMaxWorkerThreads;
}

// Eigen's standard environment, except that a worker thread that cannot be created
// is recorded instead of thrown, and that each worker readies itself for the
// runtime routines before it enters the pool's loop. Thrown out of the pool's
// constructor, a failure would make the pool's members join the workers already
// started, which nobody has told to stop: the constructor would never return.
class WorkerThreadEnvironment : public Eigen::StlThreadEnvironment {
 public:
  explicit WorkerThreadEnvironment(WorkerStarts* starts) : starts_(starts) {}

  // Null when the thread could not be created (no thread, or no memory for it).
  EnvThread* CreateThread(std::function<void()> work);

 private:
  WorkerStarts* starts_;
};

class ThreadPoolForNeuralVoice {
 public:
  // Throws std::invalid_argument for a count outside 1..kMaxWorkerThreads and
  // std::system_error when not every worker could be started and readied (nor the
  // calling thread); no thread of the pool is left running then.
  explicit ThreadPoolForNeuralVoice(int threadCount);
  virtual ~ThreadPoolForNeuralVoice();
  ThreadPoolForNeuralVoice(const ThreadPoolForNeuralVoice&) = delete;
  ThreadPoolForNeuralVoice& operator=(const ThreadPoolForNeuralVoice&) = delete;

  // The calling thread, which usually goes on to run the voice, readied for the
  // runtime routines first (and with it, once per process, the GEMM library's
  // generated kernels), before any worker would do it.
  bool callerPrimed;
  // Kept by the environment while `pool` starts its workers.
  WorkerStarts workerStarts;
  xla::TeamThreadPool<WorkerThreadEnvironment> pool;
  Eigen::ThreadPoolDevice device;
};

}  // namespace velunor
