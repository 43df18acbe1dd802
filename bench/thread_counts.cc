#include "bench/thread_counts.h"

#include <algorithm>
#include <thread>

namespace velunor::bench {

int AllCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void ThreadCounts(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1)->Arg(AllCores())->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace velunor::bench
