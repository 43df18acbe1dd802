// CNN1 against the independent reference, and the properties its form guarantees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <limits>
#include <thread>

#include "graphs/entry_functions.h"
#include "reference/cnn_reference.h"
#include "support/cnn_agreement.h"
#include "support/cnn_harness.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn_block_schedule.h"
#include "weights/image_regions.h"
#include "vx_Qm7RkPaWdL2nHyce.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using reference::CnnTrace;
using testing::CnnBuffers;
using testing::ImageCopy;
using testing::kCnn1BufferSizes;
using testing::PoolRunOptions;

constexpr std::size_t kInputFloats = 1000 * 1033;
constexpr std::size_t kOutputFloats = 1000 * 3;
constexpr std::size_t kHeadKernelFloats = 7 * 64 * 3;
constexpr std::size_t kBlockKernelFloats = 3 * 64 * 64;

int AllCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

std::size_t ImageOffset(std::size_t regionOffset) { return image::kCnn1.imageOffset + regionOffset; }

std::vector<float> Library(const unsigned char* image, const std::vector<float>& input,
                           const PoolRunOptions& options) {
  return testing::RunLibrary(cnn1Evaluate, kCnn1BufferSizes, image, input.data(), options.get());
}

CnnTrace Reference(const unsigned char* image, const std::vector<float>& input,
                   const PoolRunOptions& options) {
  return reference::Cnn1Reference(image, input.data(), reference::LibraryConvolution(options.get()));
}

#define EXPECT_SAME_BITS(a, b, count)                                                   \
  do {                                                                                  \
    const std::ptrdiff_t at = testing::FirstBitDifference((a), (b), (count));            \
    EXPECT_EQ(at, -1) << "first difference at element " << at << " (frame " << at / 3 \
                      << ", channel " << at % 3 << "): " << (a)[at < 0 ? 0 : at]        \
                      << " vs " << (b)[at < 0 ? 0 : at];                               \
  } while (0)

// The reference's own fast tanh at the values the form pins down, so that a mismatch
// with the library can be told apart from a fault of the reference.
TEST(CnnReference, FastTanhGivesTheStatedValues) {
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
  PoolRunOptions options(AllCores());
  for (std::uint32_t seed : {1u, 2u}) {
    const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, seed);
    const std::vector<float> library = Library(EmbeddedWeightImage(), input, options);
    const CnnTrace reference = Reference(EmbeddedWeightImage(), input, options);
    EXPECT_SAME_BITS(library.data(), reference.output.data(), kOutputFloats);
  }
}

TEST(Cnn1Network, StoresItsOutputBufferInTheResultTuple) {
  PoolRunOptions options(1);
  CnnBuffers buffers(kCnn1BufferSizes);
  cnn1Evaluate(EmbeddedWeightImage(), options.get(), buffers.table());
  EXPECT_EQ(buffers.resultAddress(), buffers.output());
}

TEST(Cnn1Network, AgreesWithDoublePrecisionConvolutions) {
  PoolRunOptions options(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 3);
  const std::vector<float> library = Library(EmbeddedWeightImage(), input, options);
  const CnnTrace exact = reference::Cnn1Reference(EmbeddedWeightImage(), input.data(),
                                                  reference::DoubleConvolution(AllCores()));
  const CnnTrace single = Reference(EmbeddedWeightImage(), input, options);
  float gain = 0.0f;  // steepest slope of the output function: 0.5 * |P| at its centre
  for (int c = 0; c < 3; ++c)
    gain = std::max(gain, 0.5f * std::fabs(*reinterpret_cast<const float*>(
                                   EmbeddedWeightImage() + ImageOffset(cnn1_layout::kOutputPSplat[c]))));
  testing::ExpectFloat32Agreement(single, exact, library, testing::kCnn1Depth, gain);
}

// Whatever reaches the head, every output lies between lo = R - P and hi = R + P of
// its channel (rounded outward).
constexpr float kLow[3] = {4.70246f, -0.0102041f, -2.40317f};
constexpr float kHigh[3] = {6.67115f, 1.0102041f, 7.66528f};

void ExpectWithinBounds(const std::vector<float>& output, const char* what) {
  for (std::size_t e = 0; e < output.size(); ++e) {
    const int c = static_cast<int>(e % 3);
    ASSERT_GE(output[e], kLow[c]) << what << ", element " << e;
    ASSERT_LE(output[e], kHigh[c]) << what << ", element " << e;
  }
}

TEST(Cnn1Network, OutputStaysWithinChannelBoundsForAnyInput) {
  PoolRunOptions options(AllCores());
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
    ExpectWithinBounds(Library(EmbeddedWeightImage(), input, options), c.name);
  }
}

// A head result that is NaN, or so large that x*0.5 + Q is at least 9, gives the output
// function's value at the clamp: fast tanh(-9)*P + R for NaN, fast tanh(9)*P + R above.
TEST(Cnn1Network, SaturatedOrNaNHeadGivesTheClampValues) {
  PoolRunOptions options(AllCores());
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
    ImageCopy image;
    float* head = image.FloatsAt(ImageOffset(cnn1_layout::kHeadKernel));
    std::fill(head, head + kHeadKernelFloats, c.kernelValue);
    const std::vector<float> output = Library(image.data(), input, options);
    const CnnTrace reference = Reference(image.data(), input, options);
    const float atClamp = reference::FastTanh(c.clamp, tanh, false);
    std::size_t saturated = 0;
    for (std::size_t e = 0; e < output.size(); ++e) {
      const int ch = static_cast<int>(e % 3);
      const float p = *image.FloatsAt(ImageOffset(cnn1_layout::kOutputPSplat[ch]));
      const float r = *image.FloatsAt(ImageOffset(cnn1_layout::kOutputRSplat[ch]));
      const float q = *image.FloatsAt(ImageOffset(cnn1_layout::kOutputQSplat[ch]));
      const float x = reference.head[e];
      if (std::isnan(x) || x * 0.5f + q >= 9.0f) {
        ++saturated;
        ASSERT_EQ(output[e], atClamp * p + r) << "element " << e;
      }
    }
    EXPECT_GT(saturated, output.size() / 2);
    ExpectWithinBounds(output, c.name);
    EXPECT_SAME_BITS(output.data(), reference.output.data(), kOutputFloats);
  }
}

// With a zero head kernel the head gives 0 everywhere, so z = Q[c]; choosing Q inside
// the small-argument bound makes fast tanh return z and the output exactly z*P + R.
TEST(Cnn1Network, OutputIsExactlyLinearInsideTheCentreBound) {
  PoolRunOptions options(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 6);
  ImageCopy image;
  float* head = image.FloatsAt(ImageOffset(cnn1_layout::kHeadKernel));
  std::fill(head, head + kHeadKernelFloats, 0.0f);
  const float centre[3] = {0.00039f, -0.0003f, 1e-20f};
  for (int c = 0; c < 3; ++c) {
    float* q = image.FloatsAt(ImageOffset(cnn1_layout::kOutputQSplat[c]));
    std::fill(q, q + 4, centre[c]);
  }
  const std::vector<float> output = Library(image.data(), input, options);
  for (std::size_t e = 0; e < output.size(); ++e) {
    const int c = static_cast<int>(e % 3);
    const float p = *image.FloatsAt(ImageOffset(cnn1_layout::kOutputPSplat[c]));
    const float r = *image.FloatsAt(ImageOffset(cnn1_layout::kOutputRSplat[c]));
    const float half = *image.FloatsAt(ImageOffset(cnn1_layout::kHalfSplat));
    const float z = 0.0f * half + centre[c];
    ASSERT_EQ(output[e], z * p + r) << "element " << e;
  }
}

TEST(Cnn1Network, ReservedUp2EntriesTakeNoPart) {
  PoolRunOptions options(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 7);
  const std::vector<float> plain = Library(EmbeddedWeightImage(), input, options);
  ImageCopy image;
  const float garbage[4] = {std::numeric_limits<float>::quiet_NaN(), -1e30f,
                            std::numeric_limits<float>::infinity(), 12345.0f};
  for (int group = 0; group < 16; ++group)
    std::memcpy(image.FloatsAt(ImageOffset(cnn1_layout::upFoldedReserved(group))), garbage,
                sizeof garbage);
  const std::vector<float> crafted = Library(image.data(), input, options);
  EXPECT_SAME_BITS(crafted.data(), plain.data(), kOutputFloats);
}

// Every literal given its own slightly changed value: the library must still follow the
// reference, which reads each literal at its own position.
TEST(Cnn1Network, ReadsEveryLiteralWhereTheReferenceDoes) {
  namespace L = cnn1_layout;
  PoolRunOptions options(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 17);
  ImageCopy image;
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
  for (std::size_t offset : splats) image.Perturb(ImageOffset(offset), 4);
  image.Perturb(ImageOffset(L::kThreeSingle), 1);
  const std::vector<float> library = Library(image.data(), input, options);
  const CnnTrace reference = Reference(image.data(), input, options);
  EXPECT_SAME_BITS(library.data(), reference.output.data(), kOutputFloats);
  const std::vector<float> plain = Library(EmbeddedWeightImage(), input, options);
  EXPECT_NE(testing::FirstBitDifference(library.data(), plain.data(), kOutputFloats), -1);
}

// A block kernel changed in the image changes only the concatenated channels of the
// streams it reaches; the library follows the reference on the changed image.
TEST(Cnn1Network, BlockNineKernelsReachOnlyTheirConcatenatedChannels) {
  PoolRunOptions options(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 8);
  const CnnTrace plain = Reference(EmbeddedWeightImage(), input, options);
  struct Case {
    int buffer, firstChannel, endChannel;
  };
  // Block 9's mixing kernels 0<-0 (buffer 131) and 1<-1 reach their own stream; its first
  // kernels of streams 3 (buffer 100) and 0 reach the streams they mix into: 2 and 3, 0 and 1.
  using cnn_schedule::firstConvolution;
  using cnn_schedule::mixingConvolution;
  const Case cases[] = {{mixingConvolution(9, 0, 0).buffer, 0, 64},
                        {mixingConvolution(9, 1, 1).buffer, 64, 128},
                        {firstConvolution(9, 3).buffer, 128, 256},
                        {firstConvolution(9, 0).buffer, 0, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "buffer " << c.buffer);
    ImageCopy image;
    float* kernel = image.FloatsAt(ImageOffset(cnn1_layout::residualKernel(c.buffer)));
    for (std::size_t i = 0; i < kBlockKernelFloats; ++i) kernel[i] = kernel[i] * -3.0f + 0.05f;
    const CnnTrace crafted = Reference(image.data(), input, options);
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
    const std::vector<float> library = Library(image.data(), input, options);
    EXPECT_SAME_BITS(library.data(), crafted.output.data(), kOutputFloats);
  }
}

TEST(Cnn1Network, RunIgnoresWhatEarlierRunsLeftInItsBuffers) {
  PoolRunOptions options(AllCores());
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 9);
  const std::vector<float> other = testing::PseudoRandomInput(kInputFloats, 10);
  const std::vector<float> fresh = Library(EmbeddedWeightImage(), input, options);

  CnnBuffers buffers(kCnn1BufferSizes);
  std::memcpy(buffers.input(), other.data(), kInputFloats * sizeof(float));
  cnn1Evaluate(EmbeddedWeightImage(), options.get(), buffers.table());
  for (std::uint32_t seed : {0u, 1u, 2u}) {
    if (seed > 0) buffers.FillWithGarbage(seed);
    std::memcpy(buffers.input(), input.data(), kInputFloats * sizeof(float));
    cnn1Evaluate(EmbeddedWeightImage(), options.get(), buffers.table());
    SCOPED_TRACE(::testing::Message() << "garbage seed " << seed);
    EXPECT_SAME_BITS(buffers.output(), fresh.data(), kOutputFloats);
  }
}

// A run through the exported functions on a voice with N workers matches the reference
// whose convolutions run on a pool of N threads.
class Cnn1ExportedRun : public ::testing::TestWithParam<int> {};

TEST_P(Cnn1ExportedRun, MatchesTheReferenceOnAPoolOfTheSameSize) {
  const int threads = GetParam() == 0 ? AllCores() : GetParam();
  const std::vector<float> input = testing::PseudoRandomInput(kInputFloats, 21);
  const std::vector<float> exported = testing::RunExported(RunCNN1, threads, input, kOutputFloats);
  ASSERT_EQ(exported.size(), kOutputFloats);
  PoolRunOptions options(threads);
  const CnnTrace reference = Reference(EmbeddedWeightImage(), input, options);
  EXPECT_SAME_BITS(exported.data(), reference.output.data(), kOutputFloats);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, Cnn1ExportedRun, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("AllCores") : std::string("OneThread");
                         });

}  // namespace
}  // namespace velunor
