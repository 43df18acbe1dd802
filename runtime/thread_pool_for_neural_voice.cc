#include "runtime/thread_pool_for_neural_voice.h"

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "platform/async_signals.h"
#include "xla/dnnl_gemm.h"

namespace velunor {
namespace {

int CheckedWorkerThreadCount(int threadCount) {
  if (!IsWorkerThreadCount(threadCount)) throw std::invalid_argument("worker thread count out of range");
  return threadCount;
}

using Pool = Eigen::ThreadPoolTempl<WorkerThreadEnvironment>;

// What Eigen's pool asks malloc for while it is built, in that order, each at most:
// the per-worker records (a task queue each, with a thread pointer and a steal
// partition beside it), the steal orders' table, the waiters, then the steal order
// of every thread count up to the pool's. Its fixed-size vectors add their alignment.
std::vector<std::size_t> PoolBookkeepingRequests(int threads) {
  constexpr std::size_t kSlack = 256;  // a record's fields beside its queue; a vector's alignment
  const auto n = static_cast<std::size_t>(threads);
  std::vector<std::size_t> requests;
  requests.reserve(n + 3);
  requests.push_back(n * (sizeof(Pool::Queue) + kSlack) + kSlack);
  requests.push_back(n * sizeof(Eigen::MaxSizeVector<unsigned>) + kSlack);
  requests.push_back(n * sizeof(Eigen::EventCount::Waiter) + kSlack);
  for (std::size_t i = 1; i <= n; ++i) requests.push_back(i * sizeof(unsigned) + kSlack);
  return requests;
}

// A library that a host loads gets its thread-local data (the pool's own among it)
// allocated per thread at the first use, which ends the process when memory runs
// out: touching any of it makes the whole block exist before the worker is ready.
thread_local int threadLocalTouches = 0;

void TouchThreadLocalData() { ++threadLocalTouches; }

bool PrepareCallingThread() {
  TouchThreadLocalData();
  return xla::PrimeGemm();
}

}  // namespace

WorkerThreadEnvironment::EnvThread::EnvThread(WorkerStarts* starts, std::function<void()> work)
    : starts_(starts), thread_([starts, work = std::move(work)] {
        TouchThreadLocalData();
        bool prepared = false;
        try {  // the GEMM library reports exhausted memory in its first use by throwing
          prepared = xla::PrepareGemmWorker();
        } catch (...) {
        }
        starts->Ready(prepared);
        if (starts->PassGate()) work();
      }) {}

WorkerThreadEnvironment::EnvThread::~EnvThread() {
  starts_->AbandonGate();
  thread_.join();
}

WorkerThreadEnvironment::EnvThread* WorkerThreadEnvironment::CreateThread(std::function<void()> work) {
  // Once one worker is missing the pool is discarded: starting more is pointless.
  if (starts_->startFailed()) return nullptr;
  try {
    // The worker inherits the blocked mask and keeps it: the host's signals go to its
    // own threads, never onto the GEMM library's kernels on a worker.
    const platform::AsyncSignalsBlocked signalsBlocked;
    EnvThread* thread = new EnvThread(starts_, std::move(work));
    starts_->Started();
    return thread;
  } catch (const std::exception&) {
    starts_->StartFailed();
    return nullptr;
  }
}

ThreadPoolForNeuralVoice::ThreadPoolForNeuralVoice(int threadCount)
    : callerPrimed(PrepareCallingThread()),
      bookkeeping(PoolBookkeepingRequests(CheckedWorkerThreadCount(threadCount))),
      pool(threadCount, /*allow_spinning=*/true, WorkerThreadEnvironment(&workerStarts)),
      device(&pool, pool.NumThreads()) {
  bookkeeping.StopServing();
  if (!workerStarts.WaitForEveryWorker() || !callerPrimed) {
    // The started workers return from the gate without entering the pool's loop, and
    // destroying the pool (as this throw does) joins them.
    workerStarts.AbandonGate();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "not every worker thread could be started and readied");
  }
  workerStarts.OpenGate();
}

ThreadPoolForNeuralVoice::~ThreadPoolForNeuralVoice() = default;

}  // namespace velunor
