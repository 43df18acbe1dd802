// CNN1 against the independent reference, and the properties its form guarantees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "graphs/entry_functions.h"
#include "testing/reference/cnn_reference.h"
#include "testing/support/cnn_agreement.h"
#include "testing/support/cnn_network_test.h"
#include "testing/support/crafted_image.h"
#include "testing/support/float_comparisons.h"
#include "testing/support/output_bounds.h"
#include "testing/support/test_buffer_table.h"
#include "testing/support/test_inputs.h"
#include "testing/support/test_thread_pool.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn_block_schedule.h"
#include "weights/image_regions.h"
#include "vx_Qm7RkPaWdL2nHyce.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using reference::CnnTrace;
using testing::AllCores;
using testing::CraftedImage;
using testing::kCnn1BufferSizes;
using testing::TestBufferTable;
using testing::TestThreadPool;

constexpr std::size_t kInputFloats = 1000 * 1033;
constexpr std::size_t kOutputFloats = 1000 * 3;
constexpr std::size_t kHeadKernelFloats = 7 * 64 * 3;
constexpr std::size_t kBlockKernelFloats = 3 * 64 * 64;

const testing::CnnNetwork kNetwork{RunCNN1, cnn1Evaluate, &kCnn1BufferSizes,
                                   reference::Cnn1Reference, kInputFloats, kOutputFloats, 3};

// The reference's own fast tanh at the values the form pins down, so that a mismatch
// with the library can be told apart from a fault of the reference.
TEST(CnnReference, FastTanhGivesKnownValuesClampsAndPassesSmallInputsThrough) {
  const reference::TanhConstants k = reference::DefaultTanhConstants();
  EXPECT_EQ(reference::FastTanh(0.5f, k, true), 0.462117165f);
  EXPECT_EQ(reference::FastTanh(9.0f, k, true), 1.0f);
  EXPECT_EQ(reference::FastTanh(1e30f, k, true), 1.0f);
  EXPECT_EQ(reference::FastTanh(-9.0f, k, true), -1.0f);
  EXPECT_EQ(reference::FastTanh(std::numeric_limits<float>::quiet_NaN(), k, true), -1.0f);
  for (float x : {0.0f, -0.0f, 0.00039f, -1e-30f}) {
    const float y = reference::FastTanh(x, k, false);
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x;
  }
  EXPECT_NEAR(reference::FastTanh(0.5f, k, false), 0.462117165f, 1e-7f);
}

TEST(Cnn1Network, MatchesReferenceBitForBitWithTheSameConvolutions) {
  TestThreadPool pool(AllCores());
  for (std::uint32_t seed : {1u, 2u}) {
    const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, seed);
    const std::vector<float> library = kNetwork.Library(EmbeddedWeightImage(), input, pool);
    const CnnTrace reference = kNetwork.Reference(EmbeddedWeightImage(), input, pool);
    EXPECT_TRUE(kNetwork.SameOutput(library.data(), reference.output.data()));
  }
}

TEST(Cnn1Network, StoresItsOutputBufferInTheResultTuple) {
  TestThreadPool pool(1);
  TestBufferTable buffers(kCnn1BufferSizes);
  cnn1Evaluate(EmbeddedWeightImage(), pool.runOptions(), buffers.table());
  EXPECT_EQ(buffers.resultAddress(), buffers.output());
}

TEST(Cnn1Network, AgreesWithDoublePrecisionConvolutions) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 3);
  const std::vector<float> library = kNetwork.Library(EmbeddedWeightImage(), input, pool);
  const CnnTrace exact = reference::Cnn1Reference(EmbeddedWeightImage(), input.data(),
                                                  reference::DoubleConvolution(AllCores()));
  const CnnTrace single = kNetwork.Reference(EmbeddedWeightImage(), input, pool);
  float gain = 0.0f;  // steepest slope of the output function: 0.5 * |P| at its centre
  for (int c = 0; c < 3; ++c)
    gain = std::max(gain, 0.5f * std::fabs(testing::ImageFloat(
                                   EmbeddedWeightImage(), image::kCnn1, cnn1_layout::kOutputPSplat[c])));
  testing::ExpectFloat32Agreement(single, exact, library, testing::kCnn1Depth, gain);
}

// Whatever reaches the head, every output lies between lo = R - P and hi = R + P of
// its channel.

TEST(Cnn1Network, OutputStaysWithinChannelBoundsForAnyInput) {
  TestThreadPool pool(AllCores());
  struct Case {
    const char* name;
    float (*value)(std::size_t index, float noise);
  };
  const Case cases[] = {
      {"NaN everywhere", [](std::size_t, float) { return std::numeric_limits<float>::quiet_NaN(); }},
      {"+infinity", [](std::size_t, float) { return std::numeric_limits<float>::infinity(); }},
      {"alternating infinities",
       [](std::size_t i, float) { return i % 2 ? std::numeric_limits<float>::infinity()
                                               : -std::numeric_limits<float>::infinity(); }},
      {"huge noise", [](std::size_t, float n) { return n * 1e30f; }},
      {"large noise", [](std::size_t, float n) { return n * 1e4f; }},
      {"NaN sprinkled in noise",
       [](std::size_t i, float n) { return i % 97 ? n : std::numeric_limits<float>::quiet_NaN(); }},
  };
  const std::vector<float> noise = testing::PseudoRandomInput(kInputFloats, 4);
  for (const Case& c : cases) {
    std::vector<float> input(kInputFloats);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = c.value(i, noise[i]);
    EXPECT_TRUE(testing::Cnn1OutputInBounds(kNetwork.Library(EmbeddedWeightImage(), input, pool)))
        << c.name;
  }
}

// A head result that is NaN, or so large that x*0.5 + Q is at least 9, gives the output
// function's value at the clamp: fast tanh(-9)*P + R for NaN, fast tanh(9)*P + R above.
TEST(Cnn1Network, SaturatedOrNaNHeadGivesTheClampValues) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 5);
  const reference::TanhConstants tanh = reference::DefaultTanhConstants();
  struct Case {
    const char* name;
    float kernelValue;  // every head tap; the head's inputs are ReLU outputs, so >= 0
    float clamp;
  };
  for (const Case& c : {Case{"NaN kernel", std::numeric_limits<float>::quiet_NaN(), -9.0f},
                        Case{"huge kernel", 1e30f, 9.0f}}) {
    SCOPED_TRACE(c.name);
    CraftedImage image;
    float* head = image.at(image::kCnn1, cnn1_layout::kHeadKernel);
    std::fill(head, head + kHeadKernelFloats, c.kernelValue);
    const std::vector<float> output = kNetwork.Library(image.base(), input, pool);
    const CnnTrace reference = kNetwork.Reference(image.base(), input, pool);
    const float atClamp = reference::FastTanh(c.clamp, tanh, false);
    std::size_t saturated = 0;
    for (std::size_t e = 0; e < output.size(); ++e) {
      const int ch = static_cast<int>(e % 3);
      const float p = *image.at(image::kCnn1, cnn1_layout::kOutputPSplat[ch]);
      const float r = *image.at(image::kCnn1, cnn1_layout::kOutputRSplat[ch]);
      const float q = *image.at(image::kCnn1, cnn1_layout::kOutputQSplat[ch]);
      const float x = reference.head[e];
      if (std::isnan(x) || x * 0.5f + q >= 9.0f) {
        ++saturated;
        ASSERT_EQ(output[e], atClamp * p + r) << "element " << e;
      }
    }
    EXPECT_GT(saturated, output.size() / 2);
    EXPECT_TRUE(testing::Cnn1OutputInBounds(output));
    EXPECT_TRUE(kNetwork.SameOutput(output.data(), reference.output.data()));
  }
}

// With a zero head kernel the head gives 0 everywhere, so z = Q[c]; choosing Q inside
// the small-argument bound makes fast tanh return z and the output exactly z*P + R.
TEST(Cnn1Network, OutputIsExactlyLinearInsideTheCentreBound) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 6);
  CraftedImage image;
  float* head = image.at(image::kCnn1, cnn1_layout::kHeadKernel);
  std::fill(head, head + kHeadKernelFloats, 0.0f);
  const float centre[3] = {0.00039f, -0.0003f, 1e-20f};
  for (int c = 0; c < 3; ++c) {
    float* q = image.at(image::kCnn1, cnn1_layout::kOutputQSplat[c]);
    std::fill(q, q + 4, centre[c]);
  }
  const std::vector<float> output = kNetwork.Library(image.base(), input, pool);
  for (std::size_t e = 0; e < output.size(); ++e) {
    const int c = static_cast<int>(e % 3);
    const float p = *image.at(image::kCnn1, cnn1_layout::kOutputPSplat[c]);
    const float r = *image.at(image::kCnn1, cnn1_layout::kOutputRSplat[c]);
    const float half = *image.at(image::kCnn1, cnn1_layout::kHalfSplat);
    const float z = 0.0f * half + centre[c];
    ASSERT_EQ(output[e], z * p + r) << "element " << e;
  }
}

TEST(Cnn1Network, ReservedUp2EntriesTakeNoPart) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 7);
  const std::vector<float> plain = kNetwork.Library(EmbeddedWeightImage(), input, pool);
  CraftedImage image;
  const float garbage[4] = {std::numeric_limits<float>::quiet_NaN(), -1e30f,
                            std::numeric_limits<float>::infinity(), 12345.0f};
  for (int group = 0; group < 16; ++group)
    std::memcpy(image.at(image::kCnn1, cnn1_layout::UpFoldedReserved(group)), garbage,
                sizeof garbage);
  const std::vector<float> crafted = kNetwork.Library(image.base(), input, pool);
  EXPECT_TRUE(kNetwork.SameOutput(crafted.data(), plain.data()));
}

// Every literal given its own slightly changed value: the library must still follow the
// reference, which reads each literal at its own position.
TEST(Cnn1Network, ReadsEveryLiteralWhereTheReferenceDoes) {
  namespace L = cnn1_layout;
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 17);
  CraftedImage image;
  std::vector<std::size_t> splats = {L::kEpsilonSplat, L::kMinusThreeSplat, L::kMinusHalfSplat,
                                     L::kThreeSplat,   L::kHalfSplat,       L::kTanhBoundSplat,
                                     L::kMinusNineSplat, L::kNineSplat};
  for (int i = 0; i < 7; ++i) splats.push_back(L::kTanhNumeratorSplats + 16 * i);
  for (int i = 0; i < 4; ++i) splats.push_back(L::kTanhDenominatorSplats + 16 * i);
  for (int c = 0; c < 3; ++c) {
    splats.push_back(L::kOutputQSplat[c]);
    splats.push_back(L::kOutputPSplat[c]);
  }
  splats.push_back(L::kOutputRSplat[0]);
  splats.push_back(L::kOutputRSplat[2]);  // channel 1's R is the 0.5 above
  for (std::size_t offset : splats) image.Perturb(image::kCnn1, offset, 4);
  image.Perturb(image::kCnn1, L::kThreeSingle, 1);
  const std::vector<float> library = kNetwork.Library(image.base(), input, pool);
  const CnnTrace reference = kNetwork.Reference(image.base(), input, pool);
  EXPECT_TRUE(kNetwork.SameOutput(library.data(), reference.output.data()));
  const std::vector<float> plain = kNetwork.Library(EmbeddedWeightImage(), input, pool);
  EXPECT_NE(testing::FirstBitDifference(library.data(), plain.data(), kOutputFloats), -1);
}

// A block kernel changed in the image changes only the concatenated channels of the
// streams it reaches; the library follows the reference on the changed image.
TEST(Cnn1Network, BlockNineKernelsReachOnlyTheirConcatenatedChannels) {
  TestThreadPool pool(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 8);
  const CnnTrace plain = kNetwork.Reference(EmbeddedWeightImage(), input, pool);
  struct Case {
    int buffer, firstChannel, endChannel;
  };
  // Block 9's mixing kernels 0<-0 (buffer 131) and 1<-1 reach their own stream; its first
  // kernels of streams 3 (buffer 100) and 0 reach the streams they mix into: 2 and 3, 0 and 1.
  using cnn_schedule::FirstConvolution;
  using cnn_schedule::MixingConvolution;
  const Case cases[] = {{MixingConvolution(9, 0, 0).buffer, 0, 64},
                        {MixingConvolution(9, 1, 1).buffer, 64, 128},
                        {FirstConvolution(9, 3).buffer, 128, 256},
                        {FirstConvolution(9, 0).buffer, 0, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "buffer " << c.buffer);
    CraftedImage image;
    float* kernel = image.at(image::kCnn1, cnn1_layout::ResidualKernel(c.buffer));
    for (std::size_t i = 0; i < kBlockKernelFloats; ++i) kernel[i] = kernel[i] * -3.0f + 0.05f;
    const CnnTrace crafted = kNetwork.Reference(image.base(), input, pool);
    std::size_t changedInside = 0;
    for (std::size_t e = 0; e < crafted.concatenated.size(); ++e) {
      const int channel = static_cast<int>(e % 256);
      const bool same = std::memcmp(&crafted.concatenated[e], &plain.concatenated[e], 4) == 0;
      if (channel >= c.firstChannel && channel < c.endChannel) {
        changedInside += same ? 0 : 1;
      } else {
        ASSERT_TRUE(same) << "concatenated element " << e << " (channel " << channel << ")";
      }
    }
    EXPECT_GT(changedInside, 0u);
    const std::vector<float> library = kNetwork.Library(image.base(), input, pool);
    EXPECT_TRUE(kNetwork.SameOutput(library.data(), crafted.output.data()));
  }
}

TEST(Cnn1Network, RunIgnoresWhatEarlierRunsLeftInItsBuffers) {
  testing::ExpectRunIgnoresEarlierBuffers(kNetwork, 9u, 10u);
}

// A run through the exported functions on a voice with N workers matches the reference
// whose convolutions run on a pool of N threads.
class Cnn1ExportedRun : public ::testing::TestWithParam<int> {};

TEST_P(Cnn1ExportedRun, MatchesTheReferenceOnAPoolOfTheSameSize) {
  testing::ExpectExportedRunMatchesReference(kNetwork, GetParam() == 0 ? AllCores() : GetParam(), 21u);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, Cnn1ExportedRun, ::testing::Values(1, 0),
                         testing::OneThreadOrAllCores);

}  // namespace
}  // namespace velunor
