// RunCNN1 and RunCNN2 through the exported functions, on a voice with one thread and on
// a voice with one thread per core. Reported per run: milliseconds (wall clock, since
// the convolutions run on the voice's workers), GFLOP/s of the convolutions'
// multiply-adds that meet real frames, that rate as a fraction of the sgemm peak
// measured in the same process at the same thread count, and the share of a run spent
// outside the convolutions: 1 - (the 132 convolutions alone) / (a whole run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "bench/benchmark_voice.h"
#include "bench/thread_counts.h"
#include "bench/sgemm_peak.h"
#include "xla/runtime_conv2d.h"
#include "testing/reference/cnn_convolutions.h"
#include "testing/support/test_thread_pool.h"
#include "vx_Qm7RkPaWdL2nHyce.h"
#include "weights/weight_image.h"

namespace {

using velunor::reference::NetworkConvolution;
using Clock = std::chrono::steady_clock;

struct ConvNetwork {
  VxRunFunction run;
  std::size_t inputFloats, outputFloats;
  std::vector<NetworkConvolution> convolutions;
};

double Flops(const std::vector<NetworkConvolution>& convolutions) {
  double flops = 0.0;
  for (const NetworkConvolution& c : convolutions)
    flops += 2.0 * static_cast<double>(velunor::reference::RealMultiplyAdds(c.shape));
  return flops;
}

// Seconds for the network's 132 convolutions alone, with the same shapes and kernels,
// on a pool of the same size; the best of a few repetitions.
double ConvolutionsAloneSeconds(const std::vector<NetworkConvolution>& convolutions, int threads) {
  std::size_t largest = 0;
  for (const NetworkConvolution& c : convolutions) {
    largest = std::max(largest, static_cast<std::size_t>(c.shape.inFrames) * c.shape.inChannels);
    largest = std::max(largest, static_cast<std::size_t>(c.shape.outFrames) * c.shape.outChannels);
  }
  std::vector<float> input(largest), output(largest);
  std::mt19937 engine(2);
  std::uniform_real_distribution<float> distribution(0.0f, 1.0f);
  for (float& v : input) v = distribution(engine);

  const velunor::testing::TestThreadPool pool(threads);
  const unsigned char* image = velunor::EmbeddedWeightImage();

  double best = 1e30;
  for (int repetition = 0; repetition < 4; ++repetition) {
    const Clock::time_point start = Clock::now();
    for (const NetworkConvolution& c : convolutions) {
      const auto& s = c.shape;
      runtime_conv2d(pool.runOptions(), output.data(), input.data(),
                     reinterpret_cast<const float*>(image + c.kernelImageOffset), 1, 1, s.inFrames,
                     s.inChannels, 1, s.taps, s.inChannels, s.outChannels, 1, s.outFrames, s.stride,
                     s.stride, 0, 0, s.padLeft, s.padRight, s.dilation, s.dilation, 1, 1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (repetition > 0) best = std::min(best, seconds);  // the first one warms up
  }
  return best;
}

void RunConvNetwork(benchmark::State& state, const ConvNetwork& network) {
  const int threads = static_cast<int>(state.range(0));
  double seconds = 0.0;
  {
    velunor::bench::BenchmarkVoice voice(state, threads, network.inputFloats, network.outputFloats);
    if (!voice.ok()) return;
    voice.Run(network.run);  // the first run generates the GEMM kernels
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      voice.Run(network.run);
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }

  const double perRun = seconds / static_cast<double>(state.iterations());
  const double gflops = Flops(network.convolutions) / perRun / 1e9;
  const double peak = velunor::bench::SgemmPeakGflops(threads);
  const double convolutionsAlone = ConvolutionsAloneSeconds(network.convolutions, threads);
  state.counters["ms_per_run"] = perRun * 1e3;
  state.counters["GFLOP/s"] = gflops;
  state.counters["sgemm_peak_GFLOP/s"] = peak;
  state.counters["of_sgemm_peak"] = gflops / peak;
  state.counters["conv_alone_ms"] = convolutionsAlone * 1e3;
  state.counters["outside_conv_share"] = std::max(0.0, 1.0 - convolutionsAlone / perRun);
}

void BM_RunCNN1(benchmark::State& state) {
  static const ConvNetwork network{RunCNN1, VX_CNN1_INPUT_SIZE, VX_CNN1_OUTPUT_SIZE,
                                   velunor::reference::Cnn1Convolutions()};
  RunConvNetwork(state, network);
}

void BM_RunCNN2(benchmark::State& state) {
  static const ConvNetwork network{RunCNN2, VX_CNN2_INPUT_SIZE, VX_CNN2_OUTPUT_SIZE,
                                   velunor::reference::Cnn2Convolutions()};
  RunConvNetwork(state, network);
}

BENCHMARK(BM_RunCNN1)->Apply(velunor::bench::ThreadCounts);
BENCHMARK(BM_RunCNN2)->Apply(velunor::bench::ThreadCounts);

}  // namespace
