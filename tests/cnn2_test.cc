// CNN2 against the independent reference, and the properties its form guarantees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphs/entry_functions.h"
#include "testing/reference/cnn_reference.h"
#include "testing/support/cnn_agreement.h"
#include "testing/support/cnn_network_test.h"
#include "testing/support/crafted_image.h"
#include "testing/support/float_comparisons.h"
#include "testing/support/test_buffer_table.h"
#include "testing/support/test_inputs.h"
#include "testing/support/test_thread_pool.h"
#include "weights/cnn2_layout.h"
#include "weights/image_regions.h"
#include "vx_Qm7RkPaWdL2nHyce.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using reference::CnnTrace;
using testing::AllCores;
using testing::CraftedImage;
using testing::kCnn2BufferSizes;
using testing::TestBufferTable;
using testing::TestThreadPool;

// 800 frames of 1036 channels; the output below keeps the 800 frames with 71 channels each.
constexpr std::size_t kInputFloats = 800 * 1036;
constexpr std::size_t kOutputFloats = 800 * 71;
constexpr std::size_t kHeadKernelFloats = 7 * 256 * 71;
// Three taps, 256 input and 256 output channels: 196608 floats, or the 786432 bytes of one block
// kernel buffer.
constexpr std::size_t kBlockKernelFloats = 3 * 256 * 256;

const testing::CnnNetwork kNetwork{RunCNN2, cnn2Evaluate, &kCnn2BufferSizes,
                                   reference::Cnn2Reference, kInputFloats, kOutputFloats, 71};

TEST(Cnn2Network, MatchesReferenceBitForBitWithTheSameConvolutions) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 11);
  const std::vector<float> library = kNetwork.Library(EmbeddedWeightImage(), input, pool);
  const CnnTrace reference = kNetwork.Reference(EmbeddedWeightImage(), input, pool);
  // Bit equality can be demanded because both sides run the same convolutions on the same pool, so
  // a difference points to the arithmetic around them.
  EXPECT_TRUE(kNetwork.SameOutput(library.data(), reference.output.data()));
}

TEST(Cnn2Network, StoresItsOutputBufferInTheResultTuple) {
  TestThreadPool pool(1);
  TestBufferTable buffers(kCnn2BufferSizes);
  // Calls the evaluation directly to keep hold of the buffer table. Only the stored address is
  // checked, so the output values do not matter here.
  cnn2Evaluate(EmbeddedWeightImage(), pool.runOptions(), buffers.table());
  EXPECT_EQ(buffers.resultAddress(), buffers.output());
}

// About 26 GFLOP summed in double precision: too slow under the sanitizers.
TEST(Cnn2Network, AgreesWithDoublePrecisionConvolutions) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 12);
  const std::vector<float> library = kNetwork.Library(EmbeddedWeightImage(), input, pool);
  const CnnTrace exact = reference::Cnn2Reference(EmbeddedWeightImage(), input.data(),
                                                  reference::DoubleConvolution(AllCores()));
  // The same reference with single-precision convolutions. Having it beside the exact trace shows
  // how much error float arithmetic alone brings, against which the library is judged.
  const CnnTrace single = kNetwork.Reference(EmbeddedWeightImage(), input, pool);
  // Steepest slope of ((0.5 tanh(0.5x + Q)) + 0.49) A + B: 0.25 |A| at the centre.
  const auto embedded = [](std::size_t offset) {
    return testing::ImageFloat(EmbeddedWeightImage(), image::kCnn2, offset);
  };
  // The chain rule gives 0.5 from the inner 0.5x and 0.5 from the outer factor, hence 0.25. This
  // shared value serves channels 68 to 70; the loops cover channels 0 to 67 as 17 chunks of 4
  // lanes, with 4 bytes per lane. The largest slope is kept so that one gain bounds all channels.
  float gain = 0.25f * std::fabs(embedded(cnn2_layout::kOutputASharedSingle));
  for (int chunk = 0; chunk < 17; ++chunk)
    for (int lane = 0; lane < 4; ++lane)
      gain = std::max(gain, 0.25f * std::fabs(embedded(cnn2_layout::OutputA(chunk) + 4 * lane)));
  testing::ExpectFloat32Agreement(single, exact, library, testing::kCnn2Depth, gain);
}

// Channels 68 to 70 divide exactly inside fast tanh. With a zero head kernel the head
// gives 0, so z = Q[c]; Q values are chosen where the estimated division would give
// other output bits, and the outputs must show the exact form.
TEST(Cnn2Network, LastThreeChannelsUseExactDivision) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 13);
  CraftedImage image;
  // Taken before the kernel and Q are written but used for the runs afterwards, so it must keep
  // pointing at the storage that image.at writes to.
  const unsigned char* base = image.base();
  const float A = testing::ImageFloat(base, image::kCnn2, cnn2_layout::kOutputASharedSingle);
  const float B = testing::ImageFloat(base, image::kCnn2, cnn2_layout::kOutputBSharedSingle);
  const float half = testing::ImageFloat(base, image::kCnn2, cnn2_layout::kHalfSingle);
  const float offset = testing::ImageFloat(base, image::kCnn2, cnn2_layout::kSigmoidOffsetSingle);
  const reference::TanhConstants tanh = reference::DefaultTanhConstants();
  // Follows the network's order of operations exactly. Another grouping could round differently
  // and break the bitwise comparisons below.
  auto output = [&](float z, bool exact) {
    return ((reference::FastTanh(z, tanh, exact) * half) + offset) * A + B;
  };

  float q[3];
  int found = 0;
  // Steps through adjacent floats and compares final outputs, not tanh values, since a difference
  // in tanh can be rounded away by the later scaling and additions. A hit at 0.25 would resume the
  // search just above 0.3125.
  for (float z = 0.25f; found < 3 && z < 4.0f; z = std::nextafter(z, 5.0f)) {
    if (output(z, true) != output(z, false)) {
      q[found++] = z;
      z *= 1.25f;  // three well separated arguments
    }
  }
  // Fatal, because q is not initialised and a short search would leave entries without a value.
  ASSERT_EQ(found, 3) << "no argument where the two divisions differ";

  float* head = image.at(image::kCnn2, cnn2_layout::kHeadKernel);
  std::fill(head, head + kHeadKernelFloats, 0.0f);
  for (int i = 0; i < 3; ++i) *image.at(image::kCnn2, cnn2_layout::kOutputQSingle[i]) = q[i];

  const std::vector<float> library = kNetwork.Library(base, input, pool);
  for (int t = 0; t < 800; ++t) {
    for (int i = 0; i < 3; ++i) {
      const float z = 0.0f * half + q[i];
      // Channels of one frame lie next to each other: frame 2, channel 69 is element 2 * 71 + 69 =
      // 211.
      const float y = library[t * 71 + 68 + i];
      ASSERT_EQ(y, output(z, true)) << "frame " << t << ", channel " << 68 + i;
      // The search made sure that the two forms differ at this z, so a match with the estimated
      // division would be told apart from the exact one.
      ASSERT_NE(y, output(z, false)) << "frame " << t << ", channel " << 68 + i;
    }
  }
  const CnnTrace reference = kNetwork.Reference(base, input, pool);
  // The loop above looked only at channels 68 to 70; this also covers the other 68 channels on the
  // same image.
  EXPECT_TRUE(kNetwork.SameOutput(library.data(), reference.output.data()));
}

// Every literal CNN2 reads, in its own pool and in CNN1's, given its own slightly
// changed value: the library must still follow the reference.
TEST(Cnn2Network, ReadsEveryLiteralWhereTheReferenceDoes) {
  namespace L = cnn2_layout;
  namespace L1 = cnn1_layout;
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 18);
  CraftedImage image;
  std::vector<std::size_t> cnn1Splats = {L1::kEpsilonSplat, L1::kMinusThreeSplat, L1::kMinusHalfSplat,
                                         L1::kThreeSplat,   L1::kHalfSplat,       L1::kTanhBoundSplat,
                                         L1::kMinusNineSplat, L1::kNineSplat};
  // Offsets are in bytes and a splat is four floats, so consecutive coefficients lie 16 bytes
  // apart. The single coefficients further down lie 4 bytes apart.
  for (int i = 0; i < 7; ++i) cnn1Splats.push_back(L1::kTanhNumeratorSplats + 16 * i);
  for (int i = 0; i < 4; ++i) cnn1Splats.push_back(L1::kTanhDenominatorSplats + 16 * i);
  for (std::size_t offset : cnn1Splats) image.Perturb(image::kCnn1, offset, 4);
  image.Perturb(image::kCnn1, L1::kThreeSingle, 1);
  image.Perturb(image::kCnn2, L::kSigmoidOffsetSplat, 4);
  std::vector<std::size_t> singles = {L::kHalfSingle,       L::kSigmoidOffsetSingle,
                                      L::kMinusNineSingle,  L::kNineSingle,
                                      L::kTanhBoundSingle,  L::kOutputASharedSingle,
                                      L::kOutputBSharedSingle};
  for (int i = 0; i < 7; ++i) singles.push_back(L::kTanhNumeratorSingles + 4 * i);
  for (int i = 0; i < 4; ++i) singles.push_back(L::kTanhDenominatorSingles + 4 * i);
  for (int i = 0; i < 3; ++i) singles.push_back(L::kOutputQSingle[i]);
  for (std::size_t offset : singles) image.Perturb(image::kCnn2, offset, 1);
  const std::vector<float> library = kNetwork.Library(image.base(), input, pool);
  const CnnTrace reference = kNetwork.Reference(image.base(), input, pool);
  EXPECT_TRUE(kNetwork.SameOutput(library.data(), reference.output.data()));
  const std::vector<float> plain = kNetwork.Library(EmbeddedWeightImage(), input, pool);
  // Guards against an empty pass: if the changed literals had no effect on the output, the
  // comparison with the reference would prove nothing. A result of -1 means no bit differs.
  EXPECT_NE(testing::FirstBitDifference(library.data(), plain.data(), kOutputFloats), -1);
}

// Block 9's stream-0 mixing kernel changes only the concatenated channels of stream 0.
TEST(Cnn2Network, BlockNineStreamZeroKernelReachesOnlyItsChannels) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 14);
  const CnnTrace plain = kNetwork.Reference(EmbeddedWeightImage(), input, pool);
  CraftedImage image;
  float* kernel = image.at(image::kCnn2, cnn2_layout::ResidualKernel(131));
  // The offset makes zero weights change too: 0 becomes 0.02. Only a weight of 0.005 would map to
  // itself.
  for (std::size_t i = 0; i < kBlockKernelFloats; ++i) kernel[i] = kernel[i] * -3.0f + 0.02f;
  const CnnTrace crafted = kNetwork.Reference(image.base(), input, pool);
  std::size_t changed = 0;
  for (std::size_t e = 0; e < crafted.concatenated.size(); ++e) {
    // Compares the four bytes of the float, so equal NaNs count as the same and 0 and -0 as
    // different.
    const bool same = std::memcmp(&crafted.concatenated[e], &plain.concatenated[e], 4) == 0;
    // The concatenation holds four streams of 256 channels per frame, stream 0 first. Element 1300
    // is channel 276, which belongs to stream 1 and must not change.
    if (e % 1024 < 256) {
      changed += same ? 0 : 1;
    } else {
      ASSERT_TRUE(same) << "concatenated element " << e << " (channel " << e % 1024 << ")";
    }
  }
  // A single changed element is enough, since some elements may keep their value; without this
  // check a kernel that is never read would pass.
  EXPECT_GT(changed, 0u);
  const std::vector<float> library = kNetwork.Library(image.base(), input, pool);
  EXPECT_TRUE(kNetwork.SameOutput(library.data(), crafted.output.data()));
}

TEST(Cnn2Network, RunIgnoresWhatEarlierRunsLeftInItsBuffers) {
  testing::ExpectRunIgnoresEarlierBuffers(kNetwork, 15u, 16u);
}

// A run through the exported functions on a voice with N workers matches the reference
// whose convolutions run on a pool of N threads.
class Cnn2ExportedRun : public ::testing::TestWithParam<int> {};

TEST_P(Cnn2ExportedRun, MatchesTheReferenceOnAPoolOfTheSameSize) {
  // Parameter 0 stands for all cores, a number known only when the test runs; any other value is
  // the thread count itself.
  testing::ExpectExportedRunMatchesReference(kNetwork, GetParam() == 0 ? AllCores() : GetParam(), 22u);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, Cnn2ExportedRun, ::testing::Values(1, 0),
                         testing::OneThreadOrAllCores);

}  // namespace
}  // namespace velunor
