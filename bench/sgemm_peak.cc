/*
 * Times a large square product on random matrices and keeps the best rate in a map keyed by thread
 * count, so a repeated request returns without measuring.
 */
#include "bench/sgemm_peak.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include <oneapi/dnnl/dnnl.h>

namespace velunor::bench {

namespace {

// Large enough that packing and start-up are negligible at every thread count.
constexpr dnnl_dim_t kSize = 2048;
constexpr int kRepetitions = 4;

double MeasurePeak(int threads) {
  std::vector<float> a(kSize * kSize), b(kSize * kSize), c(kSize * kSize);
  std::mt19937 engine(3);
  std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
  for (float& v : a) v = distribution(engine);
  for (float& v : b) v = distribution(engine);

  // The OpenMP setting outlives this function, so it is saved here and put back after the loop.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  double best = 1e30;
  // Five passes for kRepetitions = 4, since pass 0 is not counted.
  for (int repetition = 0; repetition <= kRepetitions; ++repetition) {
    const auto start = std::chrono::steady_clock::now();
    dnnl_sgemm('N', 'N', kSize, kSize, kSize, 1.0f, a.data(), kSize, b.data(), kSize, 0.0f,
               c.data(), kSize);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (repetition > 0) best = std::min(best, seconds);  // the first one generates kernels
  }
  omp_set_num_threads(saved);
  // 2 * 2048^3 is about 17.2e9 operations, so a best time of 0.1 s gives about 172 GFLOP/s.
  return 2.0 * kSize * kSize * kSize / best / 1e9;
}

}  // namespace

double SgemmPeakGflops(int threads) {
  static std::mutex mutex;
  static std::map<int, double> measured;
  // Held while measuring too, so concurrent callers cannot slow each other's timing.
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = measured.find(threads);
  if (found != measured.end()) return found->second;
  return measured[threads] = MeasurePeak(threads);
}

}  // namespace velunor::bench
