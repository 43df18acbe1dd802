#include "bench/thread_counts.h"

#include "testing/support/test_thread_pool.h"

namespace velunor::bench {

namespace {

// The all-cores count of the smaller machines the speed goals also cover.
constexpr int kSmallMachineCores = 8;

}  // namespace

void ThreadCounts(benchmark::internal::Benchmark* benchmark, benchmark::TimeUnit unit) {
  using velunor::testing::AllCores;
  benchmark->Arg(1);
  if (AllCores() > kSmallMachineCores) benchmark->Arg(kSmallMachineCores);
  if (AllCores() > 1) benchmark->Arg(AllCores());
  benchmark->ArgName("threads")->Unit(unit)->UseRealTime();
}

}  // namespace velunor::bench
