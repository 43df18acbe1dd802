// FFNN against its independent reference, and the properties a frame-wise ReLU
// network must have whatever its weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphs/entry_functions.h"
#include "graphs/ffnn_plan.h"
#include "testing/reference/dense_product.h"
#include "testing/reference/ffnn_reference.h"
#include "testing/support/crafted_image.h"
#include "testing/support/dense_network_test.h"
#include "testing/support/float_comparisons.h"
#include "testing/support/output_bounds.h"
#include "testing/support/test_buffer_table.h"
#include "testing/support/test_thread_pool.h"
#include "vx_Qm7RkPaWdL2nHyce.h"
#include "weights/ffnn_layout.h"
#include "weights/image_regions.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using namespace ffnn_plan;

constexpr std::size_t kInputFloats = std::size_t{kFrames} * kInputChannels;
// Against double-precision sums, relative to the output's scale: the float32 sums of
// four layers of up to 2048 terms differ by a few units in the sixth digit.
constexpr double kTolerance = 2e-5;

const testing::DenseNetwork kFfnn{RunFFNN,         VX_FFNN_OUTPUT_SIZE, ffnnEvaluate,
                                  &testing::kFfnnBufferSizes, kFrames, kInputChannels, kOutputChannels};

class FfnnTest : public testing::DenseNetworkTest {
 protected:
  FfnnTest() : DenseNetworkTest(kFfnn) {}
};

TEST_P(FfnnTest, MatchesDoublePrecisionReference) {
  const std::vector<float> input = RandomInput(1);
  const std::vector<float> expected = reference::FfnnReference(
      reference::FfnnWeightsIn(EmbeddedWeightImage()), input.data(), reference::DoublePrecisionProduct());
  testing::ExpectNearReference(Run(input), expected, 1, kTolerance);
}

TEST_P(FfnnTest, MatchesReferenceOnLibraryProductsToTheBit) {
  for (std::uint32_t seed : {2u, 3u}) {
    const std::vector<float> input = RandomInput(seed);
    const std::vector<float> expected =
        reference::FfnnReference(reference::FfnnWeightsIn(EmbeddedWeightImage()), input.data(),
                                 reference::LibraryProduct(pool_.runOptions()));
    EXPECT_EQ(testing::FirstBitDifference(Run(input), expected), -1) << "seed " << seed;
  }
}

// The activations ping-pong between the scratch halves: after a run, half B holds
// layer 3's activation, and half A layer 4's product in its first 204,800 bytes with
// the rest of layer 2's activation behind it.
TEST_P(FfnnTest, LeavesItsActivationsInTheirScratchHalves) {
  const std::vector<float> input = RandomInput(12);
  reference::FfnnIntermediates expected;
  reference::FfnnReference(reference::FfnnWeightsIn(EmbeddedWeightImage()), input.data(),
                           reference::LibraryProduct(pool_.runOptions()), &expected);
  Evaluate(input, EmbeddedWeightImage());
  const std::size_t activationFloats = std::size_t{kFrames} * kHiddenChannels;
  const std::size_t productFloats = std::size_t{kFrames} * kOutputChannels;
  EXPECT_EQ(testing::FirstBitDifference(buffers_.ScratchFloats(kHalfBOffset, activationFloats),
                                        expected.activation[2]),
            -1)
      << "layer 3 in half B";
  EXPECT_EQ(testing::FirstBitDifference(buffers_.ScratchFloats(kHalfAOffset, productFloats),
                                        expected.lastProduct),
            -1)
      << "layer 4's product at the start of half A";
  const std::vector<float> layer2Rest(expected.activation[1].begin() + productFloats,
                                      expected.activation[1].end());
  EXPECT_EQ(testing::FirstBitDifference(
                buffers_.ScratchFloats(kHalfAOffset + productFloats * sizeof(float),
                                  activationFloats - productFloats),
                layer2Rest),
            -1)
      << "layer 2 in the rest of half A";
}

TEST_P(FfnnTest, FramesAreIndependent) { ExpectFramesIndependent(); }

// The tensor with its first frame copied into every frame.
std::vector<float> FirstFrameEverywhere(const std::vector<float>& tensor) {
  std::vector<float> copies(tensor.size());
  for (int t = 0; t < kFrames; ++t) {
    std::copy_n(tensor.begin(), kOutputChannels, copies.begin() + t * kOutputChannels);
  }
  return copies;
}

// Every frame's layer-1 activation is relu(b1), so the frames agree: to the bit in the
// reference, which sums every frame alike, and within rounding in the library, whose
// blocked products need not sum their last columns in the order of the others.
TEST_P(FfnnTest, AllZeroInputGivesFiftyIdenticalFrames) {
  const std::vector<float> input(kInputFloats, 0.0f);
  const std::vector<float> output = Run(input);
  testing::ExpectNearReference(output, FirstFrameEverywhere(output), 1, kTolerance);
  const std::vector<float> expected = reference::FfnnReference(
      reference::FfnnWeightsIn(EmbeddedWeightImage()), input.data(), reference::DoublePrecisionProduct());
  EXPECT_EQ(testing::FirstBitDifference(expected, FirstFrameEverywhere(expected)), -1);
  testing::ExpectNearReference(output, expected, 1, kTolerance);
}

TEST_P(FfnnTest, NeverOutputsNegativeValuesNegativeZeroOrNaN) {
  EXPECT_TRUE(testing::FfnnOutputInBounds(Run(HostileInput())));
  EXPECT_TRUE(testing::FfnnOutputInBounds(Run(RandomInput(6))));
}

// The last layer has its ReLU too: with a hugely negative (or NaN) last bias every
// output is +0.0, whatever the input.
TEST_P(FfnnTest, LastLayerClampsToPositiveZero) {
  testing::CraftedImage image;
  float* lastBias = image.at(image::kFfnn, ffnn_layout::kB4);
  for (int j = 0; j < kOutputChannels; ++j) {
    lastBias[j] = j % 2 == 0 ? -3e38f : std::numeric_limits<float>::quiet_NaN();
  }
  for (const std::vector<float>& input : {RandomInput(7), HostileInput()}) {
    const std::vector<float> output = Evaluate(input, image.base());
    std::size_t nonZero = 0;
    for (float value : output) nonZero += (value == 0.0f && !std::signbit(value)) ? 0 : 1;
    EXPECT_EQ(nonZero, 0u);
  }
}

TEST_P(FfnnTest, EarlierRunsLeaveNoTrace) { ExpectEarlierRunsLeaveNoTrace(); }

INSTANTIATE_TEST_SUITE_P(Threads, FfnnTest, ::testing::Values(1, testing::AllCores()),
                         testing::ThreadCountName);

}  // namespace
}  // namespace velunor
