// A buffer table of the tests' own, shaped as a network's compiled form has it:
// 64-byte aligned input, output, result tuple and scratch buffers at the network's
// indices, null entries elsewhere (as constant buffers are), for calling its
// *Evaluate function directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphs/buffer_roles.h"
#include "xla/executable_run_options.h"

namespace velunor::testing {

// The table a network's entry function takes, and the sizes of its buffers.
struct NetworkBufferSizes {
  int entries;
  BufferRoles roles;
  std::size_t inputBytes, outputBytes, scratchBytes;
};
extern const NetworkBufferSizes kFfnnBufferSizes;
extern const NetworkBufferSizes kDurnnBufferSizes;
extern const NetworkBufferSizes kCnn1BufferSizes;
extern const NetworkBufferSizes kCnn2BufferSizes;

// ffnnEvaluate, cnn1Evaluate and their sisters.
using EvaluateFunction = void (*)(const unsigned char*, const xla::ExecutableRunOptions*, void**);

class TestBufferTable {
 public:
  // Every buffer starts zeroed.
  explicit TestBufferTable(const NetworkBufferSizes& sizes);
  ~TestBufferTable();
  TestBufferTable(const TestBufferTable&) = delete;
  TestBufferTable& operator=(const TestBufferTable&) = delete;

  void** table() { return table_.data(); }
  template <class T>
  T* at(int index) {
    return static_cast<T*>(table_[index]);
  }
  float* input() { return at<float>(sizes_.roles.parameter); }
  const float* output() { return at<float>(sizes_.roles.output); }
  // The address the entry function stored in the result tuple.
  const void* resultAddress() { return at<void*>(sizes_.roles.resultTuple)[0]; }
  // count floats of the scratch buffer, starting byteOffset bytes into it.
  std::vector<float> ScratchFloats(std::size_t byteOffset, std::size_t count);

  // Copies the input into the parameter buffer, calls the network's *Evaluate function
  // on the image and returns the output buffer's contents; checks that the result
  // tuple names the output buffer.
  std::vector<float> Evaluate(EvaluateFunction evaluate, const unsigned char* image,
                              const std::vector<float>& input, const xla::ExecutableRunOptions* options);

  // Sets every byte of every buffer, as stale contents of an earlier run would be.
  void FillEveryBuffer(unsigned char byte);
  // Overwrites output and scratch with a pattern of NaNs, infinities and noise.
  void FillWithGarbage(std::uint32_t seed);

 private:
  struct Buffer {
    int index;
    std::size_t bytes;
  };

  NetworkBufferSizes sizes_;
  std::vector<Buffer> buffers_;
  std::vector<void*> table_;
};

}  // namespace velunor::testing
