// runtime_matmul and runtime_conv2d on every distinct product shape of the four
// networks, on pools of the benchmarks' thread counts: GFLOP/s of the multiply-adds
// that meet real data (an up-convolution counts only the taps that meet real
// frames) beside the sgemm peak measured in the same process at the same thread
// count. BM_DirectSgemm gives each dense shape to the GEMM library in one call, with
// its own threading, to show what the GEMM itself makes of that shape.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <random>
#include <vector>

#include <oneapi/dnnl/dnnl.h>

#include "bench/sgemm_peak.h"
#include "platform/aligned_allocation.h"
#include "bench/thread_counts.h"
#include "graphs/cnn_convolution.h"
#include "graphs/cnn_network.h"
#include "graphs/durnn_plan.h"
#include "graphs/ffnn_plan.h"
#include "testing/reference/cnn_convolutions.h"
#include "testing/support/test_thread_pool.h"
#include "xla/executable_run_options.h"
#include "xla/runtime_matmul.h"

namespace {

using velunor::bench::ThreadCountsInMicroseconds;
using velunor::cnn::ConvolutionShape;
using velunor::cnn::kCnn1Network;
using velunor::cnn::kCnn2Network;
using velunor::testing::TestThreadPool;
namespace ffnn_plan = velunor::ffnn_plan;
namespace durnn_plan = velunor::durnn_plan;

// 64-byte aligned like the weight image's tensors: the GEMM's speed depends on where
// its operands lie, so a heap vector's chance alignment would make the figures wander.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::size_t kAlignment = 64;
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(velunor::AlignedAllocate(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { velunor::AlignedFree(p, kAlignment); }
  bool operator==(const CacheLineAllocator&) const { return true; }
  bool operator!=(const CacheLineAllocator&) const { return false; }
};
using Floats = std::vector<float, CacheLineAllocator<float>>;

Floats RandomValues(std::int64_t count) {
  std::mt19937 engine(1);
  std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
  Floats values(static_cast<std::size_t>(count));
  for (float& v : values) v = distribution(engine);
  return values;
}

void ReportRate(benchmark::State& state, double flopsPerCall, int threads) {
  state.counters["GFLOP/s"] =
      benchmark::Counter(flopsPerCall / 1e9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["sgemm_peak_GFLOP/s"] = velunor::bench::SgemmPeakGflops(threads);
}

// (out, frames, in) of a dense layer: m, n, k of the call.
void BM_Matmul(benchmark::State& state, std::int64_t m, std::int64_t n, std::int64_t k) {
  const int threads = static_cast<int>(state.range(0));
  TestThreadPool pool(threads);
  const Floats a = RandomValues(m * k), b = RandomValues(k * n);
  Floats c(static_cast<std::size_t>(m * n));
  runtime_matmul(pool.runOptions(), c.data(), a.data(), b.data(), m, n, k, 0, 0);
  for (auto _ : state) {
    runtime_matmul(pool.runOptions(), c.data(), a.data(), b.data(), m, n, k, 0, 0);
    benchmark::DoNotOptimize(c.data());
  }
  ReportRate(state, 2.0 * m * n * k, threads);
}

// The same product as one column-major call of the GEMM library: out (m x n) =
// lhs (m x k) x rhs (k x n), given to its row-major interface as out^T = rhs^T x lhs^T.
void BM_DirectSgemm(benchmark::State& state, std::int64_t m, std::int64_t n, std::int64_t k) {
  const int threads = static_cast<int>(state.range(0));
  const Floats a = RandomValues(m * k), b = RandomValues(k * n);
  Floats c(static_cast<std::size_t>(m * n));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  auto call = [&] {
    return dnnl_sgemm('N', 'N', n, m, k, 1.0f, b.data(), k, a.data(), m, 0.0f, c.data(), m);
  };
  if (call() != dnnl_success) state.SkipWithError("dnnl_sgemm failed");
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(c.data());
  }
  omp_set_num_threads(saved);
  ReportRate(state, 2.0 * m * n * k, threads);
}

void BM_Conv(benchmark::State& state, const ConvolutionShape& s) {
  const int threads = static_cast<int>(state.range(0));
  TestThreadPool pool(threads);
  const Floats input = RandomValues(s.inputFloats());
  const Floats kernel = RandomValues(s.kernelFloats());
  Floats out(static_cast<std::size_t>(s.outputFloats()));
  auto call = [&] { velunor::cnn::Convolve(pool.runOptions(), out.data(), input.data(), kernel.data(), s); };
  call();
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(out.data());
  }
  ReportRate(state, 2.0 * static_cast<double>(velunor::reference::RealMultiplyAdds(s)), threads);
}

void BM_SgemmPeak(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  double peak = 0.0;
  for (auto _ : state) peak = velunor::bench::SgemmPeakGflops(threads);
  state.counters["sgemm_peak_GFLOP/s"] = peak;
}

BENCHMARK(BM_SgemmPeak)->Apply(ThreadCountsInMicroseconds)->Iterations(1);

// (out, frames, in) of every dense layer.
BENCHMARK_CAPTURE(BM_Matmul, ffnn_2048x50x772, ffnn_plan::kHiddenChannels, ffnn_plan::kFrames,
                  ffnn_plan::kInputChannels)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Matmul, ffnn_2048x50x2048, ffnn_plan::kHiddenChannels, ffnn_plan::kFrames,
                  ffnn_plan::kHiddenChannels)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Matmul, ffnn_1024x50x2048, ffnn_plan::kOutputChannels, ffnn_plan::kFrames,
                  ffnn_plan::kHiddenChannels)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Matmul, durnn_256x50x786, durnn_plan::kHiddenUnits, durnn_plan::kFrames,
                  durnn_plan::kInputChannels)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Matmul, durnn_5x50x256, durnn_plan::kHeadAWidth, durnn_plan::kFrames,
                  durnn_plan::kHiddenUnits)->Apply(ThreadCountsInMicroseconds);

BENCHMARK_CAPTURE(BM_DirectSgemm, ffnn_2048x50x772, ffnn_plan::kHiddenChannels, ffnn_plan::kFrames,
                  ffnn_plan::kInputChannels)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_DirectSgemm, ffnn_2048x50x2048, ffnn_plan::kHiddenChannels, ffnn_plan::kFrames,
                  ffnn_plan::kHiddenChannels)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_DirectSgemm, ffnn_1024x50x2048, ffnn_plan::kOutputChannels, ffnn_plan::kFrames,
                  ffnn_plan::kHiddenChannels)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_DirectSgemm, durnn_256x50x786, durnn_plan::kHiddenUnits, durnn_plan::kFrames,
                  durnn_plan::kInputChannels)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_DirectSgemm, durnn_5x50x256, durnn_plan::kHeadAWidth, durnn_plan::kFrames,
                  durnn_plan::kHiddenUnits)->Apply(ThreadCountsInMicroseconds);

// Every distinct convolution shape of the two networks.
BENCHMARK_CAPTURE(BM_Conv, cnn1_conv1, kCnn1Network.shapes.conv1)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_conv2, kCnn1Network.shapes.conv2)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_conv3, kCnn1Network.shapes.conv3)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_residual, kCnn1Network.shapes.block)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_up1, kCnn1Network.shapes.up1)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_up2, kCnn1Network.shapes.up2)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_head, kCnn1Network.shapes.head)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_conv1, kCnn2Network.shapes.conv1)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_conv2, kCnn2Network.shapes.conv2)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_conv3, kCnn2Network.shapes.conv3)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_residual, kCnn2Network.shapes.block)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_up1, kCnn2Network.shapes.up1)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_up2, kCnn2Network.shapes.up2)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_head, kCnn2Network.shapes.head)->Apply(ThreadCountsInMicroseconds);

}  // namespace
