/*
 * Polls the thread count about every millisecond until it equals the expected one or five seconds
 * pass; the steady clock ignores system time changes.
 */
#include "platform/process_threads.h"

#include <chrono>
#include <thread>

namespace velunor::platform {

int WaitForThreadCount(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = ThreadCountOfProcess();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ThreadCountOfProcess();
  }
  return count;
}

}  // namespace velunor::platform
