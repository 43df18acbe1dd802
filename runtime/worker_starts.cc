/*
 * Matches a voice's worker starts against their reports of readiness, and holds ready workers at a
 * gate until the constructing thread decides. One mutex guards all the state. Both waits share one
 * condition variable, so Ready and Decide wake every waiter and each rechecks its own condition.
 */
#include "runtime/worker_starts.h"

namespace velunor {

void WorkerStarts::Started() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++started_;
}

void WorkerStarts::StartFailed() {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = true;
}

bool WorkerStarts::startFailed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

void WorkerStarts::Ready(bool prepared) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++ready_;
  unprepared_ = unprepared_ || !prepared;
  changed_.notify_all();
}

bool WorkerStarts::PassGate() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return gate_ != Gate::kClosed; });
  return gate_ == Gate::kOpen;
}

bool WorkerStarts::WaitForEveryWorker() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With no worker started, 0 >= 0 holds and the wait ends at once.
  changed_.wait(lock, [this] { return ready_ >= started_; });
  return !failed_ && !unprepared_;
}

void WorkerStarts::OpenGate() { Decide(Gate::kOpen); }

void WorkerStarts::AbandonGate() { Decide(Gate::kAbandoned); }

void WorkerStarts::Decide(Gate gate) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gate_ != Gate::kClosed) return;
  gate_ = gate;
  changed_.notify_all();
}

}  // namespace velunor
