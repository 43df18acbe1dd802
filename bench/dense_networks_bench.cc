// RunFFNN and RunDURNN through the exported functions, on a voice with one thread and
// on a voice with one thread per core: milliseconds per run (wall clock, since the
// products run on the voice's workers) and GFLOP/s of the networks' matrix products.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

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
  const int threads = static_cast<int>(state.range(0));
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  void* voice = nullptr;
  if (Initialize(threads, record) != 1 || ReadHandleRecord(record, &voice) != 1) {
    state.SkipWithError("no voice");
    return;
  }
  std::vector<float> input(inputFloats), output(outputFloats);
  std::mt19937 engine(1);
  std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
  for (float& value : input) value = distribution(engine);
  run(voice, input.data(), output.data());  // the first run generates the GEMM kernels
  for (auto _ : state) {
    run(voice, input.data(), output.data());
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["FLOP/s"] = benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate,
                                                benchmark::Counter::OneK::kIs1000);
  Finalize(voice);
}

void BM_RunFFNN(benchmark::State& state) {
  RunNetwork(state, RunFFNN, VX_FFNN_INPUT_SIZE, VX_FFNN_OUTPUT_SIZE, kFfnnFlops);
}

void BM_RunDURNN(benchmark::State& state) {
  RunNetwork(state, RunDURNN, VX_DURNN_INPUT_SIZE, VX_DURNN_OUTPUT_SIZE, kDurnnFlops);
}

int AllCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void ThreadCounts(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1)->Arg(AllCores())->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_RunFFNN)->Apply(ThreadCounts);
BENCHMARK(BM_RunDURNN)->Apply(ThreadCounts);

}  // namespace
