// RunFFNN and RunDURNN through the exported functions, on a voice with one thread and
// on a voice with one thread per core: milliseconds per run (wall clock, since the
// products run on the voice's workers) and GFLOP/s of the networks' matrix products.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "bench/benchmark_voice.h"
#include "bench/thread_counts.h"
#include "graphs/durnn_plan.h"
#include "graphs/ffnn_plan.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace {

// Two operations (a multiply and an add) per weight and frame of every product.
constexpr double DenseFlops(int frames, int in, int out) { return 2.0 * frames * in * out; }

constexpr double kFfnnFlops = [] {
  using namespace velunor::ffnn_plan;
  return DenseFlops(kFrames, kInputChannels, kHiddenChannels) +
         2 * DenseFlops(kFrames, kHiddenChannels, kHiddenChannels) +
         DenseFlops(kFrames, kHiddenChannels, kOutputChannels);
}();

constexpr double kDurnnFlops = [] {
  using namespace velunor::durnn_plan;
  return DenseFlops(kFrames, kInputChannels, kHiddenUnits) +
         DenseFlops(kFrames, kHiddenUnits, kHeadAWidth + kHeadBWidth) +
         2 * DenseFlops(kFrames, kHiddenUnits, 1);
}();

void RunNetwork(benchmark::State& state, VxRunFunction run, std::size_t inputFloats,
                std::size_t outputFloats, double flops) {
  velunor::bench::BenchmarkVoice voice(state, static_cast<int>(state.range(0)), inputFloats,
                                       outputFloats);
  if (!voice.ok()) return;
  voice.Run(run);  // the first run generates the GEMM kernels
  for (auto _ : state) voice.Run(run);
  state.counters["FLOP/s"] = benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate,
                                                benchmark::Counter::OneK::kIs1000);
}

void BM_RunFFNN(benchmark::State& state) {
  RunNetwork(state, RunFFNN, VX_FFNN_INPUT_SIZE, VX_FFNN_OUTPUT_SIZE, kFfnnFlops);
}

void BM_RunDURNN(benchmark::State& state) {
  RunNetwork(state, RunDURNN, VX_DURNN_INPUT_SIZE, VX_DURNN_OUTPUT_SIZE, kDurnnFlops);
}

BENCHMARK(BM_RunFFNN)->Apply(velunor::bench::ThreadCounts);
BENCHMARK(BM_RunDURNN)->Apply(velunor::bench::ThreadCounts);

}  // namespace
