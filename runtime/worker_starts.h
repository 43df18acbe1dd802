// The start of a voice's workers. Each worker readies itself for the runtime
// routines before it enters the pool's loop (its first use of the GEMM library's
// and the OpenMP runtime's per-thread data, which allocates), and the voice's
// construction waits for every worker started, so that such a first use happens
// inside Initialize and a failure of it is seen there, not in a run.
#pragma once

#include <condition_variable>
#include <mutex>

namespace velunor {

class WorkerStarts {
 public:
  // On the constructing thread: a worker was started, or could not be.
  void Started() { ++started_; }
  void StartFailed() { failed_ = true; }
  bool startFailed() const { return failed_; }

  // On the worker, once it has readied itself (or failed to).
  void Ready(bool prepared);

  // On the constructing thread, after the last start: waits until every started
  // worker is ready; true when all were started and readied themselves.
  bool WaitForEveryWorker();

 private:
  int started_ = 0;
  bool failed_ = false;
  std::mutex mutex_;
  std::condition_variable readyChanged_;
  int ready_ = 0;
  bool unprepared_ = false;
};

}  // namespace velunor
