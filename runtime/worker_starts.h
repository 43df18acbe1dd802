// The start of a voice's workers. Each worker readies itself for the runtime
// routines (its first use of the GEMM library's and the OpenMP runtime's per-thread
// data, which allocates) and then waits at a gate before it enters the pool's loop.
// The voice's construction waits for every worker started to be ready; only when all
// could be started and readied does it open the gate. Otherwise it abandons the gate,
// and the started workers return without ever entering the loop, so that they can be
// joined whatever point of their start they had reached: a worker inside the pool's
// loop could miss a wake-up meant to make it leave and sleep for good.
#pragma once

#include <condition_variable>
#include <mutex>

namespace velunor {

class WorkerStarts {
 public:
  // On the constructing thread: a worker was started, or could not be.
  void Started();
  void StartFailed();
  bool startFailed() const;

  // On the worker, once it has readied itself (or failed to).
  void Ready(bool prepared);
  // On the worker, after Ready: waits until the gate is opened (true: enter the
  // pool's loop) or abandoned (false: return at once).
  bool PassGate();

  // On the constructing thread, after the last start: waits until every started
  // worker is ready; true when all were started and readied themselves.
  bool WaitForEveryWorker();
  // Opens the gate, or abandons it; the first of the two to be called decides.
  void OpenGate();
  void AbandonGate();

 private:
  enum class Gate { kClosed, kOpen, kAbandoned };

  void Decide(Gate gate);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool failed_ = false;
  int ready_ = 0;
  bool unprepared_ = false;
  Gate gate_ = Gate::kClosed;
};

}  // namespace velunor
