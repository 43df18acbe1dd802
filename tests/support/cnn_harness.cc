/*
 * Runs a convolutional network by two routes. RunLibrary builds a fresh CnnBuffers table, copies
 * the input in and calls an evaluate function on it; RunExported takes a voice through Initialize,
 * the run and Finalize. Both return the output in a vector of its own, which FirstBitDifference
 * can compare bit for bit.
 */
#include "support/cnn_harness.h"

#include <cstring>

#include <gtest/gtest.h>
#include <new>

#include <unsupported/Eigen/CXX11/Tensor>
#include <unsupported/Eigen/CXX11/ThreadPool>

#include "vx_Qm7RkPaWdL2nHyce.h"
#include "weights/weight_image.h"

namespace velunor::testing {

ImageCopy::ImageCopy()
    : bytes_(static_cast<unsigned char*>(::operator new(kWeightImageBytes, std::align_val_t{4096}))) {
  std::memcpy(bytes_, EmbeddedWeightImage(), kWeightImageBytes);
}

ImageCopy::~ImageCopy() { ::operator delete(bytes_, std::align_val_t{4096}); }

void ImageCopy::Perturb(std::size_t imageOffset, int lanes) {
  // Counting up first keeps the first factor from being 1: it is 1 + 1/1024, the next 1 + 2/1024.
  ++perturbed_;
  const float factor = 1.0f + static_cast<float>(perturbed_) / 1024.0f;
  float* value = FloatsAt(imageOffset);
  for (int lane = 0; lane < lanes; ++lane) value[lane] *= factor;
}

// The device points at the pool, so the pool is declared first: it is built before the device and
// destroyed after it.
struct PoolRunOptions::Pool {
  explicit Pool(int threads) : pool(threads, true), device(&pool, threads) {}
  Eigen::ThreadPool pool;
  Eigen::ThreadPoolDevice device;
};

PoolRunOptions::PoolRunOptions(int threads) : pool_(std::make_unique<Pool>(threads)) {
  options_.set_intra_op_thread_pool(&pool_->device);
}

// Defaulted here because unique_ptr can delete a Pool only where that type is complete.
PoolRunOptions::~PoolRunOptions() = default;

// Input and output sizes count floats, the scratch size bytes: 6281216 bytes become 1570304 floats
// in CnnBuffers.
const CnnBufferSizes kCnn1BufferSizes{kCnn1Buffers, 1000 * 1033, 1000 * 3, 6281216};
const CnnBufferSizes kCnn2BufferSizes{kCnn2Buffers, 800 * 1036, 800 * 71, 20110336};

CnnBuffers::CnnBuffers(const CnnBufferSizes& sizes)
    : sizes_(sizes),
      input_(sizes.inputFloats),
      output_(sizes.outputFloats),
      scratch_(sizes.scratchBytes / sizeof(float)),
      resultTuple_(1, nullptr),
      table_(136, nullptr) {
  table_[sizes.roles.parameter] = input_.data();
  table_[sizes.roles.output] = output_.data();
  table_[sizes.roles.resultTuple] = resultTuple_.data();
  table_[sizes.roles.scratch] = scratch_.data();
}

void CnnBuffers::FillWithGarbage(std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 1u;
  auto fill = [&state](reference::Tensor& t) {
    for (float& v : t) {
      state = state * 1664525u + 1013904223u;
      std::uint32_t bits = state;
      // The top three bits choose: three of their eight values give a special float, the other
      // five keep the raw bits.
      switch (state >> 29) {
        case 0: bits = 0x7FC00001u; break;   // quiet NaN
        case 1: bits = 0xFF800000u; break;   // -infinity
        case 2: bits = 0x7F7FFFFFu; break;   // largest float
        default: break;                      // any bit pattern
      }
      std::memcpy(&v, &bits, sizeof v);
    }
  };
  fill(output_);
  fill(scratch_);
}

std::vector<float> PseudoRandomInput(std::size_t count, std::uint32_t seed) {
  std::vector<float> v(count);
  // Adding 1 gives seed 0 a nonzero state; the xorshift steps below could never leave zero.
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (float& x : v) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 24 bits over 2^23 span 0 to 2 - 2^-23, so the largest result is 1 - 2^-23. A float
    // holds that exactly, so rounding cannot produce 1.
    x = static_cast<float>(static_cast<double>(state >> 40) / static_cast<double>(1ull << 23) - 1.0);
  }
  return v;
}

std::vector<float> RunLibrary(EvaluateFunction evaluate, const CnnBufferSizes& sizes,
                              const unsigned char* image, const float* input,
                              const xla::ExecutableRunOptions* options) {
  CnnBuffers buffers(sizes);
  std::memcpy(buffers.input(), input, sizes.inputFloats * sizeof(float));
  evaluate(image, options, buffers.table());
  return std::vector<float>(buffers.output(), buffers.output() + sizes.outputFloats);
}

std::vector<float> RunExported(ExportedRunFunction run, int threads, const std::vector<float>& input,
                               std::size_t outputFloats) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  if (Initialize(threads, record) != 1) {
    ADD_FAILURE() << "Initialize(" << threads << ") failed";
    return {};
  }
  void* voice = nullptr;
  if (ReadHandleRecord(record, &voice) != 1) {
    ADD_FAILURE() << "the handle record does not read back";
    return {};
  }
  std::vector<float> output(outputFloats);
  const int ran = run(voice, input.data(), output.data());
  // Called before ran is tested, so that a failed run also finalizes its voice.
  Finalize(voice);
  if (ran != 1) {
    ADD_FAILURE() << "the run returned " << ran;
    return {};
  }
  return output;
}

// Compares bits, not values: 0.0 and -0.0 differ, while NaNs with the same bits match.
std::ptrdiff_t FirstBitDifference(const float* a, const float* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::memcmp(a + i, b + i, sizeof(float)) != 0) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace velunor::testing
