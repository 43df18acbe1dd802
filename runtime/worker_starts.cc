#include "runtime/worker_starts.h"

namespace velunor {

void WorkerStarts::Ready(bool prepared) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++ready_;
  unprepared_ = unprepared_ || !prepared;
  readyChanged_.notify_all();
}

bool WorkerStarts::WaitForEveryWorker() {
  std::unique_lock<std::mutex> lock(mutex_);
  readyChanged_.wait(lock, [this] { return ready_ >= started_; });
  return !failed_ && !unprepared_;
}

}  // namespace velunor
