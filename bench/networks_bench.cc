// The four networks through the exported functions, on a voice of one thread, of
// eight and of one thread per core. Reported per run:
//   ms_per_run          wall clock (the products run on the voice's workers)
//   GFLOP/s             the network's multiply-adds (two operations each; a
//                       convolution counts only those that meet real frames)
//   sgemm_peak_GFLOP/s  the GEMM library's own rate on a large square product at
//                       the same thread count, measured in the same process
//   of_sgemm_peak       the two rates' ratio
//   outside_routines_%  the share of a run spent outside runtime_matmul and
//                       runtime_conv2d: the elementwise passes, the copies in and
//                       out, and the gaps between calls
//   signal_mask_us_per_run  what blocking the host's signals around each routine
//                       call costs a run: its routine calls times a block and
//                       restore of the calling thread's mask, timed here
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "bench/benchmark_voice.h"
#include "bench/routine_time.h"
#include "bench/signal_mask_cost.h"
#include "bench/sgemm_peak.h"
#include "bench/thread_counts.h"
#include "graphs/durnn_plan.h"
#include "graphs/ffnn_plan.h"
#include "testing/reference/cnn_convolutions.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two operations (a multiply and an add) per weight and frame of a dense product.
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

double ConvolutionFlops(const std::vector<velunor::reference::NetworkConvolution>& convolutions) {
  double flops = 0.0;
  for (const velunor::reference::NetworkConvolution& c : convolutions)
    flops += 2.0 * static_cast<double>(velunor::reference::RealMultiplyAdds(c.shape));
  return flops;
}

struct Network {
  VxRunFunction run;
  std::size_t inputFloats, outputFloats;
  double flops;
};

void RunNetwork(benchmark::State& state, const Network& network) {
  const int threads = static_cast<int>(state.range(0));
  Clock::duration wall{};
  double routineSeconds = 0.0;
  long routineCalls = 0;
  {
    velunor::bench::BenchmarkVoice voice(state, threads, network.inputFloats, network.outputFloats);
    if (!voice.ok()) return;
    voice.Run(network.run);  // the first run generates the GEMM kernels
    for (auto _ : state) {
      const double routinesBefore = velunor::bench::RoutineSecondsOnThisThread();
      const long callsBefore = velunor::bench::RoutineCallsOnThisThread();
      const Clock::time_point start = Clock::now();
      voice.Run(network.run);
      wall += Clock::now() - start;
      routineSeconds += velunor::bench::RoutineSecondsOnThisThread() - routinesBefore;
      routineCalls += velunor::bench::RoutineCallsOnThisThread() - callsBefore;
    }
  }
  if (routineSeconds <= 0.0) {
    state.SkipWithError("the routines were not timed (is the benchmark linked with them wrapped?)");
    return;
  }

  // After the voice is gone, so that its workers take no share of the peak's cores.
  const double peak = velunor::bench::SgemmPeakGflops(threads);
  const double seconds = std::chrono::duration<double>(wall).count();
  const double perRun = seconds / static_cast<double>(state.iterations());
  const double gflops = network.flops / perRun / 1e9;
  state.counters["ms_per_run"] = perRun * 1e3;
  state.counters["GFLOP/s"] = gflops;
  state.counters["sgemm_peak_GFLOP/s"] = peak;
  state.counters["of_sgemm_peak"] = gflops / peak;
  state.counters["outside_routines_%"] = 100.0 * (1.0 - routineSeconds / seconds);
  state.counters["signal_mask_us_per_run"] = static_cast<double>(routineCalls) /
                                             static_cast<double>(state.iterations()) *
                                             velunor::bench::SignalMaskSeconds() * 1e6;
}

void BM_RunFFNN(benchmark::State& state) {
  RunNetwork(state, {RunFFNN, VX_FFNN_INPUT_SIZE, VX_FFNN_OUTPUT_SIZE, kFfnnFlops});
}

void BM_RunCNN1(benchmark::State& state) {
  static const double flops = ConvolutionFlops(velunor::reference::Cnn1Convolutions());
  RunNetwork(state, {RunCNN1, VX_CNN1_INPUT_SIZE, VX_CNN1_OUTPUT_SIZE, flops});
}

void BM_RunCNN2(benchmark::State& state) {
  static const double flops = ConvolutionFlops(velunor::reference::Cnn2Convolutions());
  RunNetwork(state, {RunCNN2, VX_CNN2_INPUT_SIZE, VX_CNN2_OUTPUT_SIZE, flops});
}

void BM_RunDURNN(benchmark::State& state) {
  RunNetwork(state, {RunDURNN, VX_DURNN_INPUT_SIZE, VX_DURNN_OUTPUT_SIZE, kDurnnFlops});
}

BENCHMARK(BM_RunFFNN)->Apply(velunor::bench::ThreadCountsInMilliseconds);
BENCHMARK(BM_RunCNN1)->Apply(velunor::bench::ThreadCountsInMilliseconds);
BENCHMARK(BM_RunCNN2)->Apply(velunor::bench::ThreadCountsInMilliseconds);
BENCHMARK(BM_RunDURNN)->Apply(velunor::bench::ThreadCountsInMilliseconds);

}  // namespace
