// The thread counts the benchmarks run at: one thread, eight (the all-cores count of
// a smaller machine) where the machine has more, and one thread per core.
#pragma once

#include <benchmark/benchmark.h>

namespace velunor::bench {

// The counts above as the benchmark's "threads" argument, timed in the given unit
// of wall clock (the work runs on the voice's or the pool's workers).
void ThreadCounts(benchmark::internal::Benchmark* benchmark, benchmark::TimeUnit unit);
inline void ThreadCountsInMilliseconds(benchmark::internal::Benchmark* benchmark) {
  ThreadCounts(benchmark, benchmark::kMillisecond);
}
inline void ThreadCountsInMicroseconds(benchmark::internal::Benchmark* benchmark) {
  ThreadCounts(benchmark, benchmark::kMicrosecond);
}

}  // namespace velunor::bench
