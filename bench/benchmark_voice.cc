/*
 * Opens a voice and fills its input with noise; the handle stays null unless both opening calls
 * succeed, and the destructor finalizes only a non-null one.
 */
#include "bench/benchmark_voice.h"

#include <random>

namespace velunor::bench {

BenchmarkVoice::BenchmarkVoice(benchmark::State& state, int threads, std::size_t inputFloats,
                               std::size_t outputFloats)
    : input_(inputFloats), output_(outputFloats) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  void* handle = nullptr;
  if (Initialize(threads, record) != 1 || ReadHandleRecord(record, &handle) != 1) {
    state.SkipWithError("no voice");
    return;
  }
  handle_ = handle;
  // A fixed seed, so voices of equal input size get the same noise.
  std::mt19937 engine(1);
  std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
  for (float& value : input_) value = distribution(engine);
}

BenchmarkVoice::~BenchmarkVoice() {
  if (handle_ != nullptr) Finalize(handle_);
}

}  // namespace velunor::bench
