// The voice's thread pool: an Eigen pool with exactly the requested number of
// worker threads (spinning allowed) and the device over it that the runtime
// routines split their products on. The pool carries the team through which the
// routines share its workers (xla/team_thread_pool.h).
#pragma once

#include <functional>
#include <thread>

#include <unsupported/Eigen/CXX11/ThreadPool>

#include "runtime/pool_bookkeeping.h"
#include "runtime/worker_starts.h"
#include "vx_Qm7RkPaWdL2nHyce.h"
#include "xla/thread_pool_device.h"
#include "xla/team_thread_pool.h"

// Workers wait at the voice's own gate before they enter the pool's loop, which needs
// the thread-local build of the pool (no start-up barrier inside the pool's
// constructor, which would wait for workers held at the gate), and a missing worker
// has no thread object that the pool could call into.
#ifndef EIGEN_THREAD_LOCAL
#error "the voice's thread pool needs Eigen's thread-local pool"
#endif
#ifdef EIGEN_THREAD_ENV_SUPPORTS_CANCELLATION
#error "the voice's thread pool leaves missing workers without a thread object"
#endif

namespace velunor {

// Far below what Eigen's pool can count (16-bit steal partitions, fewer than 16,383
// waiters): what its bookkeeping costs in memory and start-up time bounds it first.
inline constexpr int kMaxWorkerThreads = VX_MAX_THREAD_COUNT;

constexpr bool IsWorkerThreadCount(int threadCount) {
  return threadCount >= 1 && threadCount <= kMaxWorkerThreads;
}

// Eigen's standard environment, except that a worker thread that cannot be created
// is recorded instead of thrown, and that each worker readies itself for the
// runtime routines and passes the voice's gate (runtime/worker_starts.h) before it
// enters the pool's loop. Thrown out of the pool's constructor, a failure would make
// the pool's members join the workers already started, which nobody has told to
// stop: the constructor would never return.
class WorkerThreadEnvironment : public Eigen::StlThreadEnvironment {
 public:
  // A worker's thread. Destroying it abandons the gate (nothing once the gate is
  // open) before joining, so that a worker still at the gate returns and the join
  // ends, whichever way the pool goes.
  class EnvThread {
   public:
    EnvThread(WorkerStarts* starts, std::function<void()> work);
    ~EnvThread();
    EnvThread(const EnvThread&) = delete;
    EnvThread& operator=(const EnvThread&) = delete;
    void OnCancel() {}

   private:
    WorkerStarts* starts_;
    std::thread thread_;
  };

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
  // Serves the pool's own allocations while it is being built.
  PoolBookkeeping bookkeeping;
  xla::TeamThreadPool<WorkerThreadEnvironment> pool;
  Eigen::ThreadPoolDevice device;
};

}  // namespace velunor
