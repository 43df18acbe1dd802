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
#include "bench/thread_counts.h"
#include "xla/executable_run_options.h"
#include "xla/runtime_conv2d.h"
#include "xla/runtime_matmul.h"
#include "testing/support/test_thread_pool.h"

namespace {

using velunor::bench::ThreadCountsInMicroseconds;
using velunor::testing::TestThreadPool;

std::vector<float> RandomValues(std::int64_t count) {
  std::mt19937 engine(1);
  std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
  std::vector<float> values(static_cast<std::size_t>(count));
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
  const std::vector<float> a = RandomValues(m * k), b = RandomValues(k * n);
  std::vector<float> c(static_cast<std::size_t>(m * n));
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
  const std::vector<float> a = RandomValues(m * k), b = RandomValues(k * n);
  std::vector<float> c(static_cast<std::size_t>(m * n));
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

struct OneRowConv {
  std::int64_t frames, in, out, taps, stride, padLeft, padRight, dilation;
  std::int64_t outFrames() const {
    return (padLeft + (frames - 1) * dilation + 1 + padRight - taps) / stride + 1;
  }
  std::int64_t realMultiplyAdds() const {
    std::int64_t taps_met = 0;
    const std::int64_t last = (frames - 1) * dilation;
    for (std::int64_t t = 0; t < outFrames(); ++t)
      for (std::int64_t k = 0; k < taps; ++k) {
        const std::int64_t u = t * stride + k - padLeft;
        if (u >= 0 && u <= last && u % dilation == 0) ++taps_met;
      }
    return taps_met * in * out;
  }
};

void BM_Conv(benchmark::State& state, OneRowConv s) {
  const int threads = static_cast<int>(state.range(0));
  TestThreadPool pool(threads);
  const std::vector<float> input = RandomValues(s.frames * s.in);
  const std::vector<float> kernel = RandomValues(s.taps * s.in * s.out);
  std::vector<float> out(static_cast<std::size_t>(s.outFrames() * s.out));
  auto call = [&] {
    runtime_conv2d(pool.runOptions(), out.data(), input.data(), kernel.data(), 1, 1, s.frames,
                   s.in, 1, s.taps, s.in, s.out, 1, s.outFrames(), s.stride, s.stride, 0, 0,
                   s.padLeft, s.padRight, s.dilation, s.dilation, 1, 1);
  };
  call();
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(out.data());
  }
  ReportRate(state, 2.0 * static_cast<double>(s.realMultiplyAdds()), threads);
}

void BM_SgemmPeak(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  double peak = 0.0;
  for (auto _ : state) peak = velunor::bench::SgemmPeakGflops(threads);
  state.counters["sgemm_peak_GFLOP/s"] = peak;
}

constexpr OneRowConv StrideOne(std::int64_t frames, std::int64_t in, std::int64_t out,
                               std::int64_t taps, std::int64_t pad) {
  return {frames, in, out, taps, 1, pad, pad, 1};
}
constexpr OneRowConv Halving(std::int64_t frames, std::int64_t in, std::int64_t out) {
  return {frames, in, out, 3, 2, 0, 1, 1};
}
constexpr OneRowConv Doubling(std::int64_t frames, std::int64_t in, std::int64_t out) {
  return {frames, in, out, 3, 1, 2, 1, 2};
}

BENCHMARK(BM_SgemmPeak)->Apply(ThreadCountsInMicroseconds)->Iterations(1);

BENCHMARK_CAPTURE(BM_Matmul, ffnn_2048x50x772, 2048, 50, 772)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Matmul, ffnn_2048x50x2048, 2048, 50, 2048)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Matmul, ffnn_1024x50x2048, 1024, 50, 2048)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Matmul, durnn_256x50x786, 256, 50, 786)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Matmul, durnn_5x50x256, 5, 50, 256)->Apply(ThreadCountsInMicroseconds);

BENCHMARK_CAPTURE(BM_DirectSgemm, ffnn_2048x50x772, 2048, 50, 772)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_DirectSgemm, ffnn_2048x50x2048, 2048, 50, 2048)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_DirectSgemm, ffnn_1024x50x2048, 1024, 50, 2048)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_DirectSgemm, durnn_256x50x786, 256, 50, 786)->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_DirectSgemm, durnn_5x50x256, 5, 50, 256)->Apply(ThreadCountsInMicroseconds);

BENCHMARK_CAPTURE(BM_Conv, cnn1_conv1, StrideOne(1000, 1033, 512, 7, 3))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_conv2, Halving(1000, 512, 256))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_conv3, Halving(500, 256, 256))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_residual, StrideOne(250, 64, 64, 3, 1))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_up1, Doubling(250, 256, 128))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_up2, Doubling(500, 128, 64))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn1_head, StrideOne(1000, 64, 3, 7, 3))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_conv1, StrideOne(800, 1036, 1024, 7, 3))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_conv2, Halving(800, 1024, 1024))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_conv3, Halving(400, 1024, 1024))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_residual, StrideOne(200, 256, 256, 3, 1))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_up1, Doubling(200, 1024, 512))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_up2, Doubling(400, 512, 256))->Apply(ThreadCountsInMicroseconds);
BENCHMARK_CAPTURE(BM_Conv, cnn2_head, StrideOne(800, 256, 71, 7, 3))->Apply(ThreadCountsInMicroseconds);

}  // namespace
