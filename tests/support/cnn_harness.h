// What the convolutional-network tests share: a writable copy of the weight image,
// a thread pool with its run options, and a network's own buffer table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphs/buffer_roles.h"
#include "reference/cnn_reference.h"
#include "runtime/xla/executable_run_options.h"

namespace velunor::testing {

// A 4,096-byte aligned heap copy of the embedded weight image, to be modified.
class ImageCopy {
 public:
  ImageCopy();
  ~ImageCopy();
  ImageCopy(const ImageCopy&) = delete;
  ImageCopy& operator=(const ImageCopy&) = delete;
  unsigned char* data() { return bytes_; }
  float* FloatsAt(std::size_t imageOffset) { return reinterpret_cast<float*>(bytes_ + imageOffset); }
  // Multiplies the literal at `imageOffset` (a splat of four lanes, or one value) by a
  // factor that differs for each call, so that every changed literal has its own value.
  void Perturb(std::size_t imageOffset, int lanes);

 private:
  unsigned char* bytes_;
  int perturbed_ = 0;
};

// An Eigen pool of `threads` workers, its device, and run options that carry it.
class PoolRunOptions {
 public:
  explicit PoolRunOptions(int threads);
  ~PoolRunOptions();
  const xla::ExecutableRunOptions* get() const { return &options_; }

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
  xla::ExecutableRunOptions options_;
};

// The shapes a convolutional network's buffers have.
struct CnnBufferSizes {
  BufferRoles roles;
  std::size_t inputFloats, outputFloats, scratchBytes;
};
extern const CnnBufferSizes kCnn1BufferSizes;
extern const CnnBufferSizes kCnn2BufferSizes;

// A buffer table with the network's input, output, result tuple and scratch buffer,
// each 64-byte aligned; every other entry is null.
class CnnBuffers {
 public:
  explicit CnnBuffers(const CnnBufferSizes& sizes);
  void** table() { return table_.data(); }
  float* input() { return input_.data(); }
  const float* output() const { return output_.data(); }
  // Overwrites output and scratch with a pattern of NaNs, infinities and noise.
  void FillWithGarbage(std::uint32_t seed);
  // The address the entry function stored in the result tuple.
  const void* resultAddress() const { return resultTuple_[0]; }

 private:
  CnnBufferSizes sizes_;
  reference::Tensor input_, output_, scratch_;
  std::vector<void*> resultTuple_;
  std::vector<void*> table_;
};

// Deterministic test inputs in [-1, 1).
std::vector<float> PseudoRandomInput(std::size_t count, std::uint32_t seed);

// Runs the library's cnn1Evaluate / cnn2Evaluate and returns its output.
using EvaluateFunction = void (*)(const unsigned char*, const xla::ExecutableRunOptions*, void**);
std::vector<float> RunLibrary(EvaluateFunction evaluate, const CnnBufferSizes& sizes,
                              const unsigned char* image, const float* input,
                              const xla::ExecutableRunOptions* options);

// Runs a network once through the exported functions, on a fresh voice with `threads`
// workers. Fails the test (and returns an empty vector) when a call reports failure.
using ExportedRunFunction = int (*)(void*, const float*, float*);
std::vector<float> RunExported(ExportedRunFunction run, int threads, const std::vector<float>& input,
                               std::size_t outputFloats);

// Index of the first element whose bits differ, or -1.
std::ptrdiff_t FirstBitDifference(const float* a, const float* b, std::size_t count);

}  // namespace velunor::testing
