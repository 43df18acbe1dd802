// Each network through the exported functions on subnormal input against the same
// noise at ordinary scale, on a voice with one thread and one per core. The two inputs
// alternate within every iteration, so drifts of the machine hit both alike. Reported:
// milliseconds per run for each and their ratio, subnormal over normal; a ratio near 1
// means that no kernel slows down on subnormal operands.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/benchmark_voice.h"
#include "bench/thread_counts.h"
#include "testing/support/exported_networks.h"
#include "testing/support/test_inputs.h"

namespace {

using Clock = std::chrono::steady_clock;
using velunor::testing::ExportedNetwork;

double SecondsOf(velunor::bench::BenchmarkVoice& voice, VxRunFunction run, const std::vector<float>& input) {
  const Clock::time_point start = Clock::now();
  voice.Run(run, input.data());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SubnormalAgainstNormalInput(benchmark::State& state, const ExportedNetwork& network) {
  velunor::bench::BenchmarkVoice voice(state, static_cast<int>(state.range(0)), network.inputFloats,
                                       network.outputFloats);
  if (!voice.ok()) return;
  const std::vector<float> normal = velunor::testing::PseudoRandomInput(network.inputFloats, 1);
  const std::vector<float> subnormal = velunor::testing::SubnormalInput(network.inputFloats, 1);
  voice.Run(network.run, normal.data());  // the first run generates the GEMM kernels
  double normalSeconds = 0.0, subnormalSeconds = 0.0;
  for (auto _ : state) {
    normalSeconds += SecondsOf(voice, network.run, normal);
    subnormalSeconds += SecondsOf(voice, network.run, subnormal);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["normal_ms"] = normalSeconds / runs * 1e3;
  state.counters["subnormal_ms"] = subnormalSeconds / runs * 1e3;
  state.counters["subnormal/normal"] = subnormalSeconds / normalSeconds;
}

// A ratio of two times wants more runs than one time alone: at least two seconds.
void Settings(benchmark::internal::Benchmark* benchmark) {
  velunor::bench::ThreadCountsInMilliseconds(benchmark);
  benchmark->MinTime(2.0);
}

BENCHMARK_CAPTURE(BM_SubnormalAgainstNormalInput, FFNN, velunor::testing::kFfnnExport)->Apply(Settings);
BENCHMARK_CAPTURE(BM_SubnormalAgainstNormalInput, CNN1, velunor::testing::kCnn1Export)->Apply(Settings);
BENCHMARK_CAPTURE(BM_SubnormalAgainstNormalInput, CNN2, velunor::testing::kCnn2Export)->Apply(Settings);
BENCHMARK_CAPTURE(BM_SubnormalAgainstNormalInput, DURNN, velunor::testing::kDurnnExport)->Apply(Settings);

}  // namespace
