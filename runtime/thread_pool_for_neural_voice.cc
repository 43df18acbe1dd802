#include "runtime/thread_pool_for_neural_voice.h"

#include <exception>
#include <stdexcept>
#include <system_error>

namespace velunor {
namespace {

int CheckedWorkerThreadCount(int threadCount) {
  if (!IsWorkerThreadCount(threadCount)) throw std::invalid_argument("worker thread count out of range");
  return threadCount;
}

}  // namespace

WorkerThreadEnvironment::EnvThread* WorkerThreadEnvironment::CreateThread(std::function<void()> work) {
  // Once one worker is missing the pool is discarded: starting more is pointless.
  if (*startFailed_) return nullptr;
  try {
    return new EnvThread(std::move(work));
  } catch (const std::exception&) {
    *startFailed_ = true;
    return nullptr;
  }
}

ThreadPoolForNeuralVoice::ThreadPoolForNeuralVoice(int threadCount)
    : workerStartFailed(false),
      pool(CheckedWorkerThreadCount(threadCount), /*allow_spinning=*/true,
           WorkerThreadEnvironment(&workerStartFailed)),
      device(&pool, pool.NumThreads()) {
  if (workerStartFailed) {
    // Cancelling makes the started workers leave their loops, so that destroying the
    // pool (as this throw does) can join them.
    pool.Cancel();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "not every worker thread could be started");
  }
}

ThreadPoolForNeuralVoice::~ThreadPoolForNeuralVoice() = default;

}  // namespace velunor
