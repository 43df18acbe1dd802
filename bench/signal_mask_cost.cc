/*
 * Times many block-and-restore pairs in a row and keeps their mean for later calls.
 */
#include "bench/signal_mask_cost.h"

#include <chrono>

#include "platform/async_signals.h"

namespace velunor::bench {

double SignalMaskSeconds() {
  static const double seconds = [] {
    constexpr int kPairs = 200000;
    const auto start = std::chrono::steady_clock::now();
    // The guard's scope is one pass, so each block is undone before the next.
    for (int i = 0; i < kPairs; ++i) const platform::AsyncSignalsBlocked blocked;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kPairs;
  }();
  return seconds;
}

}  // namespace velunor::bench
