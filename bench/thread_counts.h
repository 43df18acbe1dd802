// The thread counts the benchmarks run at: one thread, and one thread per core.
#pragma once

#include <benchmark/benchmark.h>

namespace velunor::bench {

int AllCores();

// One thread and all cores, in milliseconds of wall clock (the work runs on the
// voice's or the pool's workers).
void ThreadCounts(benchmark::internal::Benchmark* benchmark);

}  // namespace velunor::bench
