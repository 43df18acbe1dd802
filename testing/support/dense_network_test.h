// The fixture of the dense networks' tests (FFNN, DURNN), parameterised by the
// thread count, and the properties the two share as frame-wise networks.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/support/test_buffer_table.h"
#include "testing/support/test_thread_pool.h"
#include "testing/support/test_voice.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor::testing {

// A dense network as its tests reach it: through the exports and directly.
struct DenseNetwork {
  VxRunFunction run;
  std::size_t outputFloats;  // of a run through the exports
  EvaluateFunction evaluate;
  const NetworkBufferSizes* buffers;
  int frames, inputChannels, outputChannels;
};

// GetParam() threads: a voice run through the exported functions on the embedded
// image, and the network's *Evaluate on any image with a pool and buffer table of the
// test's own.
class DenseNetworkTest : public ::testing::TestWithParam<int> {
 protected:
  explicit DenseNetworkTest(const DenseNetwork& network);

  std::vector<float> Run(const std::vector<float>& input);
  std::vector<float> Evaluate(const std::vector<float>& input, const unsigned char* imageBase);

  // Deterministic input uniform in [-1, 1).
  std::vector<float> RandomInput(std::uint32_t seed) const;
  // Inputs with NaN, infinities and huge values; whole frames of each too.
  std::vector<float> HostileInput() const;

  // Changing input frame k changes output row k and no other, for the first, a middle
  // and the last frame.
  void ExpectFramesIndependent();
  // A run gives the same bits after a run on another input, and on buffers of the
  // test's own that hold nothing but stale bytes.
  void ExpectEarlierRunsLeaveNoTrace();

  const DenseNetwork& network_;
  TestVoice voice_;
  TestThreadPool pool_;
  TestBufferTable buffers_;
};

// "1Threads", "15Threads": the instances' names.
std::string ThreadCountName(const ::testing::TestParamInfo<int>& info);

}  // namespace velunor::testing
