// A voice for the network benchmarks, opened through the exported functions, with an
// input of noise.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor::bench {

class BenchmarkVoice {
 public:
  // Marks the benchmark as failed when the voice cannot be opened; see ok().
  BenchmarkVoice(benchmark::State& state, int threads, std::size_t inputFloats,
                 std::size_t outputFloats);
  ~BenchmarkVoice();
  BenchmarkVoice(const BenchmarkVoice&) = delete;
  BenchmarkVoice& operator=(const BenchmarkVoice&) = delete;

  bool ok() const { return handle_ != nullptr; }
  // One run of the network on the input (uniform in [-1, 1)).
  void Run(VxRunFunction run) { Run(run, input_.data()); }
  // One run on an input of the benchmark's own, of the network's input size.
  void Run(VxRunFunction run, const float* input) {
    run(handle_, input, output_.data());
    benchmark::DoNotOptimize(output_.data());
  }

 private:
  void* handle_ = nullptr;
  std::vector<float> input_, output_;
};

}  // namespace velunor::bench
