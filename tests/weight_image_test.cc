// The embedded weight image: it is the build's image file, page-aligned, passes the
// layout check, and its literal pools hold the listed values at the listed places.
// When the build generated it, its values are the synthetic voice's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/weight_synthesis.h"
#include "weights/image_check.h"
#include "weights/image_manifest.h"
#include "weights/image_regions.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

// Returns the file's bytes, or an empty vector when it cannot be opened. The caller's size
// assertion then fails and prints the path.
std::vector<unsigned char> ReadImageFile() {
  std::vector<unsigned char> data;
  std::FILE* file = std::fopen(VELUNOR_IMAGE_FILE, "rb");
  if (file == nullptr) return data;
  // Room for one byte more than the image makes a file that is too long visible: it reads as
  // kImageBytes + 1 bytes instead of being cut to the right size. The second resize keeps just
  // what was read.
  data.resize(image::kImageBytes + 1);
  data.resize(std::fread(data.data(), 1, data.size(), file));
  std::fclose(file);
  return data;
}

// Copying the bytes avoids reading them through a pointer of another type, and puts no alignment
// demand on the offset.
std::uint32_t WordAt(const unsigned char* base, std::size_t offset) {
  std::uint32_t word;
  std::memcpy(&word, base + offset, sizeof word);
  return word;
}

float FloatAt(const unsigned char* base, std::size_t offset) { return literal_bits::AsFloat(WordAt(base, offset)); }

TEST(EmbeddedImage, IsTheImageFileOnAPageBoundary) {
  const unsigned char* embedded = EmbeddedWeightImage();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(embedded) % 4096, 0u);
  const std::vector<unsigned char> file = ReadImageFile();
  // The sizes must agree before the comparison below. It runs over file.size() bytes, and a longer
  // file would take it past the end of the embedded image.
  ASSERT_EQ(file.size(), kWeightImageBytes) << VELUNOR_IMAGE_FILE;
  EXPECT_EQ(std::memcmp(file.data(), embedded, file.size()), 0);
}

TEST(EmbeddedImage, PassesTheLayoutCheck) {
  const auto mismatch = image::FindFirstMismatch(EmbeddedWeightImage(), kWeightImageBytes);
  EXPECT_FALSE(mismatch.has_value()) << (mismatch ? mismatch->message : "");
}

// The pools read through the names the networks use, against the listed decimals.
TEST(EmbeddedImage, PoolsHoldTheListedValues) {
  // The offset counts from the start of the region. Lanes is 4 for a 16-byte splat, where each
  // lane must hold the value, and 1 for a single.
  struct Case {
    const image::Region& region;
    std::size_t offset;
    const char* decimal;
    int lanes;
  };
  namespace c1 = cnn1_layout;
  namespace c2 = cnn2_layout;
  namespace d = durnn_layout;
  // Coefficient tables are addressed by byte steps: CNN1 stores each as a splat, so neighbours are
  // 16 bytes apart, while CNN2 stores singles 4 bytes apart. The last tanh numerator is therefore
  // at +96 in CNN1 and at +24 in CNN2, both holding 0.00489352457.
  const Case cases[] = {
      {image::kCnn1, c1::kEpsilonSplat, "0.001", 4}, {image::kCnn1, c1::kMinusThreeSplat, "-3.0", 4},
      {image::kCnn1, c1::kMinusHalfSplat, "-0.5", 4}, {image::kCnn1, c1::kThreeSplat, "3.0", 4},
      {image::kCnn1, c1::kThreeSingle, "3.0", 1},    {image::kCnn1, c1::kHalfSplat, "0.5", 4},
      {image::kCnn1, c1::kOutputQSplat[0], "-0.0187966377", 4}, {image::kCnn1, c1::kTanhBoundSplat, "0.0004", 4},
      {image::kCnn1, c1::kMinusNineSplat, "-9.0", 4}, {image::kCnn1, c1::kNineSplat, "9.0", 4},
      {image::kCnn1, c1::kTanhNumeratorSplats, "-2.76076837e-16", 4},
      {image::kCnn1, c1::kTanhNumeratorSplats + 16, "2.00018794e-13", 4},
      {image::kCnn1, c1::kTanhNumeratorSplats + 32, "-8.60467184e-11", 4},
      {image::kCnn1, c1::kTanhNumeratorSplats + 48, "5.12229725e-08", 4},
      {image::kCnn1, c1::kTanhNumeratorSplats + 64, "1.48572235e-05", 4},
      {image::kCnn1, c1::kTanhNumeratorSplats + 80, "0.000637261954", 4},
      {image::kCnn1, c1::kTanhNumeratorSplats + 96, "0.00489352457", 4},
      {image::kCnn1, c1::kTanhDenominatorSplats, "1.19825836e-06", 4},
      {image::kCnn1, c1::kTanhDenominatorSplats + 16, "0.000118534706", 4},
      {image::kCnn1, c1::kTanhDenominatorSplats + 32, "0.00226843474", 4},
      {image::kCnn1, c1::kTanhDenominatorSplats + 48, "0.00489352504", 4},
      {image::kCnn1, c1::kOutputPSplat[0], "0.984341979", 4}, {image::kCnn1, c1::kOutputRSplat[0], "5.68680477", 4},
      {image::kCnn1, c1::kOutputQSplat[1], "0.0319463164", 4}, {image::kCnn1, c1::kOutputPSplat[1], "0.510204077", 4},
      {image::kCnn1, c1::kOutputRSplat[1], "0.5", 4},
      {image::kCnn1, c1::kOutputQSplat[2], "-0.0211397577", 4}, {image::kCnn1, c1::kOutputPSplat[2], "5.0342207", 4},
      {image::kCnn1, c1::kOutputRSplat[2], "2.63105321", 4},
      {image::kCnn2, c2::kOutputASharedSingle, "0.203525513", 1}, {image::kCnn2, c2::kSigmoidOffsetSplat, "0.49", 4},
      {image::kCnn2, c2::kHalfSingle, "0.5", 1},      {image::kCnn2, c2::kOutputQSingle[0], "0.0374529362", 1},
      {image::kCnn2, c2::kMinusNineSingle, "-9.0", 1}, {image::kCnn2, c2::kNineSingle, "9.0", 1},
      {image::kCnn2, c2::kTanhDenominatorSingles, "1.19825836e-06", 1},
      {image::kCnn2, c2::kTanhDenominatorSingles + 12, "0.00489352504", 1},
      {image::kCnn2, c2::kTanhNumeratorSingles, "-2.76076837e-16", 1},
      {image::kCnn2, c2::kTanhNumeratorSingles + 24, "0.00489352457", 1},
      {image::kCnn2, c2::kTanhBoundSingle, "0.0004", 1}, {image::kCnn2, c2::kSigmoidOffsetSingle, "0.49", 1},
      {image::kCnn2, c2::kOutputBSharedSingle, "0.000266011775", 1},
      {image::kCnn2, c2::kOutputQSingle[1], "0.0374529436", 1}, {image::kCnn2, c2::kOutputQSingle[2], "0.037452966", 1},
      {image::kDurnn, d::kCcSplat, "3.13031268", 4}, {image::kDurnn, d::kCc, "3.13031268", 1},
      {image::kDurnn, d::kExpLow, "-87.8", 1},       {image::kDurnn, d::kExpHigh, "88.8", 1},
      {image::kDurnn, d::kLog2e, "1.44269502", 1},   {image::kDurnn, d::kMinus127, "-127", 1},
      {image::kDurnn, d::kPlus127, "127", 1},        {image::kDurnn, d::kLn2High, "0.693359375", 1},
      {image::kDurnn, d::kLn2Low, "-0.000212194442", 1},
      {image::kDurnn, d::kExpPolynomial, "0.000198756912", 1},
      {image::kDurnn, d::kExpPolynomial + 4, "0.00139819994", 1},
      {image::kDurnn, d::kExpPolynomial + 8, "0.00833345205", 1},
      {image::kDurnn, d::kExpPolynomial + 12, "0.0416657962", 1},
      {image::kDurnn, d::kExpPolynomial + 16, "0.166666657", 1},
      {image::kDurnn, d::kOne, "1.0", 1},            {image::kDurnn, d::kCdSplat, "3.99723601", 4},
      {image::kDurnn, d::kCd, "3.99723601", 1},      {image::kDurnn, d::kHeadABias, "1.42126918", 1},
      {image::kDurnn, d::kHeadABias + 16, "1.47119415", 1}, {image::kDurnn, d::kPointOne, "0.1", 1},
      {image::kDurnn, d::kFive, "5.0", 1},           {image::kDurnn, d::kNegatedLn2High, "-0.693359375", 1},
      {image::kDurnn, d::kNegatedLn2Low, "0.000212194442", 1},
  };
  const unsigned char* base = EmbeddedWeightImage();
  // strtof turns the decimal into a float32, and the comparison is exact. A stored value one unit
  // off in its last place fails.
  for (const Case& c : cases)
    for (int lane = 0; lane < c.lanes; ++lane)
      EXPECT_EQ(FloatAt(base, image::At(c.region, c.offset) + 4 * static_cast<std::size_t>(lane)),
                std::strtof(c.decimal, nullptr))
          << c.decimal << " lane " << lane;
  // The mask is compared as an integer. Read as a float, 0x7FFFFFFF is a NaN, which is unequal
  // even to itself, so the loop above could not test it.
  for (int lane = 0; lane < 4; ++lane)
    EXPECT_EQ(WordAt(base, image::At(image::kCnn1, c1::kAbsMaskSplat) + 4 * static_cast<std::size_t>(lane)),
              0x7FFFFFFFu);
}

// Pins places where one area ends and the next begins. Written-out numbers stand beside the
// computed ones, so a shift that moves both neighbours together still shows.
TEST(EmbeddedImage, BoundariesBetweenAreas) {
  const unsigned char* base = EmbeddedWeightImage();
  // The image ends with DURNN's last literal.
  EXPECT_EQ(image::At(image::kDurnn, durnn_layout::kNegatedLn2Low), 235865620u);
  // 235865620 + 4 gives 235865624, the size of the whole image, so nothing follows this literal.
  EXPECT_EQ(image::At(image::kDurnn, durnn_layout::kNegatedLn2Low) + 4, kWeightImageBytes);
  EXPECT_EQ(FloatAt(base, 235865620), 0.000212194442f);
  // CNN1's conv1 kernel directly follows FFNN's last bias.
  EXPECT_EQ(image::At(image::kFfnn, ffnn_layout::kB4) + 4 * ffnn_layout::kOutputs,
            image::At(image::kCnn1, cnn1_layout::kConv1Kernel));
  // The previous check only ties two computed offsets together. This one fixes where they meet,
  // and so how much space FFNN takes.
  EXPECT_EQ(image::At(image::kCnn1, cnn1_layout::kConv1Kernel), 48295936u);
  // Head kernels: CNN1's right after buffer 131 (132 takes no space), CNN2's after 131.
  EXPECT_EQ(cnn1_layout::kHeadKernel, 0x16BF800u);
  // The head kernel has to start at the very byte where residual kernel 131 ends.
  EXPECT_EQ(cnn1_layout::ResidualKernel(131) + cnn1_layout::kResidualShape.bytes(), cnn1_layout::kHeadKernel);
  EXPECT_EQ(cnn2_layout::kHeadKernel, 0x9A54000u);
  // DURNN's bB: five values, twelve zero bytes, then the pool.
  EXPECT_EQ(durnn_layout::kBB, 0xC7C00u);
  // Five floats take 20 bytes, so bB ends at 0xC7C00 + 0x14 = 0xC7C14. Twelve zero bytes bring the
  // offset to 0xC7C20, a multiple of 16, where a splat can be loaded aligned.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(base[image::At(image::kDurnn, 0xC7C14) + i], 0) << i;
  EXPECT_EQ(durnn_layout::kPoolBegin, 0xC7C20u);
  // The first word of the pool is Cc, the value listed as 3.13031268 above.
  EXPECT_EQ(WordAt(base, image::At(image::kDurnn, durnn_layout::kPoolBegin)), durnn_layout::kCcBits);
}

#if VELUNOR_IMAGE_GENERATED

// Synthesis without arguments must reproduce the embedded image byte for byte, so this fails if
// the generator changes and the image is not rebuilt, or if its output varies between runs.
TEST(GeneratedImage, IsTheDefaultSeedsSynthesis) {
  const std::vector<unsigned char> expected = synthesis::SynthesiseImage();
  ASSERT_EQ(expected.size(), kWeightImageBytes);
  EXPECT_EQ(std::memcmp(expected.data(), EmbeddedWeightImage(), expected.size()), 0);
}

// Values a trained voice could have, so every layer stays in a healthy range.
TEST(GeneratedImage, ValuesAreShapedLikeATrainedVoice) {
  using image::Fill;
  const unsigned char* base = EmbeddedWeightImage();
  for (const image::ImageItem& item : image::ImageManifest()) {
    // Literals and zero gaps have prescribed contents, so statistics on them would say nothing
    // about the synthesis.
    if (image::IsFixed(item.fill)) continue;
    const float* v = reinterpret_cast<const float*>(base + item.offset);
    const std::size_t n = item.bytes / 4;
    // The sums are kept in double, as a float total over a large tensor would lose the small
    // contributions that the 2% tolerances below depend on.
    double sum = 0, squares = 0;
    // Starting from opposite infinities lets the first value set both bounds.
    float low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
      sum += v[i];
      squares += static_cast<double>(v[i]) * v[i];
      low = std::fmin(low, v[i]);
      high = std::fmax(high, v[i]);
    }
    const double mean = sum / static_cast<double>(n);
    // The deviation is the root of the mean square less the squared mean.
    const double deviation = std::sqrt(squares / static_cast<double>(n) - mean * mean);
    switch (item.fill) {
      case Fill::kWeights:
        // Both ends are tested by magnitude, which confines the whole tensor to 3.5 deviations on
        // either side of zero.
        EXPECT_LE(std::fabs(high), 3.5 * item.deviation) << item.name;
        EXPECT_LE(std::fabs(low), 3.5 * item.deviation) << item.name;
        // Small tensors stray too far by chance. For 65536 independent values the mean has a
        // standard error of deviation / 256, about 0.004 of the deviation, so the 0.02 allowed is
        // about five such errors.
        if (n >= 65536) {
          EXPECT_NEAR(mean, 0.0, 0.02 * item.deviation) << item.name;
          EXPECT_NEAR(deviation, item.deviation, 0.02 * item.deviation) << item.name;
        }
        break;
      case Fill::kVariance: EXPECT_TRUE(low >= 0.5f && high <= 2.0f) << item.name; break;
      case Fill::kGamma: EXPECT_TRUE(low >= 0.8f && high <= 1.2f) << item.name; break;
      // The bounds are those of 1 / sqrt(variance + 0.001) for variances from 0.5 to 2.0, roughly
      // 0.707 to 1.413. They must move along with the variance range above or the epsilon literal.
      case Fill::kInverseDeviation:
        EXPECT_TRUE(low >= 1.0f / std::sqrt(2.001f) && high <= 1.0f / std::sqrt(0.501f)) << item.name;
        break;
      // A gamma times an inverse deviation lies between about 0.8 · 0.707 = 0.566 and 1.2 · 1.413
      // = 1.695, which these limits enclose.
      case Fill::kFoldedScale: EXPECT_TRUE(low >= 0.5f && high <= 1.7f) << item.name; break;
      case Fill::kBias:
      case Fill::kBeta:
      case Fill::kMean:
      case Fill::kFoldedShift: EXPECT_TRUE(low >= -0.35f && high <= 0.35f) << item.name; break;
      // When the lowest value is the reserved one and the highest equals it, the whole item holds
      // that single value.
      case Fill::kReserved: EXPECT_TRUE(low == synthesis::kReservedValue && high == low) << item.name; break;
      case Fill::kOutputA: EXPECT_TRUE(low >= 0.1f && high <= 0.4f) << item.name; break;
      case Fill::kOutputQ: EXPECT_TRUE(low >= -0.11f && high <= 0.11f) << item.name; break;
      case Fill::kOutputB: EXPECT_TRUE(low >= 0.0f && high <= 0.001f) << item.name; break;
      case Fill::kZero:
      case Fill::kLiteral: break;
    }
  }
}

#endif  // VELUNOR_IMAGE_GENERATED

// The seed decides the free values only; one seed always gives the same bytes.
TEST(Synthesis, SeedChangesWeightsButNeverLiterals) {
  const auto& items = image::ImageManifest();
  // Only the pages of the items written are touched.
  const std::unique_ptr<unsigned char[]> a(new unsigned char[kWeightImageBytes]);
  // The first two buffers get seed 1 and the third seed 2: a against b shows repeatability, a
  // against c the effect of the seed.
  const std::unique_ptr<unsigned char[]> b(new unsigned char[kWeightImageBytes]);
  const std::unique_ptr<unsigned char[]> c(new unsigned char[kWeightImageBytes]);
  std::size_t weights = 0, literals = 0;
  for (const image::ImageItem& item : items) {
    // Skips items above 1048576 bytes, which keeps both the time and the memory touched small.
    if (item.bytes > (1u << 20)) continue;  // the small items suffice
    synthesis::SynthesiseItem(item, 1, a.get());
    synthesis::SynthesiseItem(item, 1, b.get());
    synthesis::SynthesiseItem(item, 2, c.get());
    // Only the bytes of the item just written may be compared, since the rest of these buffers is
    // uninitialised.
    const bool same = std::memcmp(a.get() + item.offset, c.get() + item.offset, item.bytes) == 0;
    EXPECT_EQ(std::memcmp(a.get() + item.offset, b.get() + item.offset, item.bytes), 0) << item.name;
    // Reserved items fall into neither branch: they hold one constant whatever the seed, so they
    // are not expected to differ and do not count as weights.
    if (image::IsFixed(item.fill)) {
      EXPECT_TRUE(same) << item.name;
      ++literals;
    } else if (item.fill != image::Fill::kReserved) {
      EXPECT_FALSE(same) << item.name;
      ++weights;
    }
  }
  // The counts keep the test from passing on nothing, for instance if the size limit or the fill
  // kinds changed so that few items were compared.
  EXPECT_GT(weights, 500u);
  EXPECT_GT(literals, 50u);
}

}  // namespace
}  // namespace velunor
