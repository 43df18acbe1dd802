/*
 * Runs a convolutional network by three routes and compares the outputs bit for bit: evaluate on a
 * buffer table, the reference with the library's convolutions, and the exported run on a voice.
 * Library builds a new table per call, so its result can serve as the baseline for the
 * stale-buffer check, which reuses one table across its runs.
 */
#include "testing/support/cnn_network_test.h"

#include <cstring>

#include "testing/support/float_comparisons.h"
#include "testing/support/test_inputs.h"
#include "testing/support/test_voice.h"
#include "weights/weight_image.h"

namespace velunor::testing {

std::vector<float> CnnNetwork::Library(const unsigned char* image, const std::vector<float>& input,
                                       const TestThreadPool& pool) const {
  TestBufferTable table(*buffers);
  return table.Evaluate(evaluate, image, input, pool.runOptions());
}

reference::CnnTrace CnnNetwork::Reference(const unsigned char* image, const std::vector<float>& input,
                                          const TestThreadPool& pool) const {
  return reference(image, input.data(), reference::LibraryConvolution(pool.runOptions()));
}

::testing::AssertionResult CnnNetwork::SameOutput(const float* actual, const float* expected) const {
  return SameBits(actual, expected, outputFloats, outputChannels);
}

void ExpectRunIgnoresEarlierBuffers(const CnnNetwork& network, std::uint32_t inputSeed,
                                    std::uint32_t otherSeed) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = PseudoRandomInput(network.inputFloats, inputSeed);
  const std::vector<float> other = PseudoRandomInput(network.inputFloats, otherSeed);
  const std::vector<float> fresh = network.Library(EmbeddedWeightImage(), input, pool);

  TestBufferTable buffers(*network.buffers);
  std::memcpy(buffers.input(), other.data(), network.inputFloats * sizeof(float));
  // The output of this run is not looked at; it is here to leave another input's traces in the
  // buffers.
  network.evaluate(EmbeddedWeightImage(), pool.runOptions(), buffers.table());
  for (std::uint32_t seed : {0u, 1u, 2u}) {
    // Seed 0 keeps what the run on the other input left behind; seeds 1 and 2 overwrite it with
    // garbage first.
    if (seed > 0) buffers.FillWithGarbage(seed);
    // The first pass needs this copy because the table's input still holds the other input.
    std::memcpy(buffers.input(), input.data(), network.inputFloats * sizeof(float));
    network.evaluate(EmbeddedWeightImage(), pool.runOptions(), buffers.table());
    SCOPED_TRACE(::testing::Message() << "garbage seed " << seed);
    EXPECT_TRUE(network.SameOutput(buffers.output(), fresh.data()));
  }
}

void ExpectExportedRunMatchesReference(const CnnNetwork& network, int threads, std::uint32_t seed) {
  const std::vector<float> input = PseudoRandomInput(network.inputFloats, seed);
  // The voice is a temporary, destroyed at the end of this statement, before the pool below is
  // created.
  const std::vector<float> exported = TestVoice(threads).Run(network.run, input, network.outputFloats);
  // SameOutput reads outputFloats elements through a bare pointer, so a shorter result must stop
  // the test here.
  ASSERT_EQ(exported.size(), network.outputFloats);
  TestThreadPool pool(threads);
  const reference::CnnTrace reference = network.Reference(EmbeddedWeightImage(), input, pool);
  EXPECT_TRUE(network.SameOutput(exported.data(), reference.output.data()));
}

std::string OneThreadOrAllCores(const ::testing::TestParamInfo<int>& info) {
  // Any value but 0 is named OneThread, so two non-zero counts in one suite would clash, and
  // GoogleTest requires unique names.
  return info.param == 0 ? "AllCores" : "OneThread";
}

}  // namespace velunor::testing
