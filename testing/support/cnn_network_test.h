// What the convolutional networks' tests (CNN1, CNN2) share: the network as the tests
// reach it, its runs on the library and on the reference, and the cases that read the
// same for both.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/reference/cnn_reference.h"
#include "testing/support/test_buffer_table.h"
#include "testing/support/test_thread_pool.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor::testing {

struct CnnNetwork {
  VxRunFunction run;
  EvaluateFunction evaluate;
  const NetworkBufferSizes* buffers;
  reference::CnnTrace (*reference)(const unsigned char* image, const float* input,
                                   const reference::ConvolutionRoutine& convolve);
  std::size_t inputFloats, outputFloats;
  int outputChannels;

  // The library's output on the image, on fresh buffers and the pool's run options.
  std::vector<float> Library(const unsigned char* image, const std::vector<float>& input,
                             const TestThreadPool& pool) const;
  // The reference on the image, with the library's convolutions on the pool.
  reference::CnnTrace Reference(const unsigned char* image, const std::vector<float>& input,
                                const TestThreadPool& pool) const;
  // The network's whole output, to the bit.
  ::testing::AssertionResult SameOutput(const float* actual, const float* expected) const;
};

// After a run on another input, and after output and scratch were filled with
// garbage, a run on the input gives what a run on fresh buffers gives.
void ExpectRunIgnoresEarlierBuffers(const CnnNetwork& network, std::uint32_t inputSeed,
                                    std::uint32_t otherSeed);

// A run through the exported functions on a voice with `threads` workers matches the
// reference whose convolutions run on a pool of as many threads.
void ExpectExportedRunMatchesReference(const CnnNetwork& network, int threads, std::uint32_t seed);

// Names of the thread-count instances, 0 standing for all cores: "OneThread", "AllCores".
std::string OneThreadOrAllCores(const ::testing::TestParamInfo<int>& info);

}  // namespace velunor::testing
