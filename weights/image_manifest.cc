#include "weights/image_manifest.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "weights/cnn_block_schedule.h"
#include "weights/image_regions.h"
#include "weights/literal_bits.h"

namespace velunor::image {
namespace {

namespace bits = literal_bits;
using cnn_schedule::kBlocks;
using cnn_schedule::kStreams;

// Adds items of one region, converting region offsets to image offsets.
class RegionItems {
 public:
  RegionItems(std::vector<ImageItem>& items, const Region& region, std::string name)
      : items_(items), region_(region), name_(std::move(name)) {}

  void weights(std::size_t offset, const TensorShape& shape, float gain, const std::string& what) {
    std::string dims = "[" + std::to_string(shape.in) + "][" + std::to_string(shape.out) + "]";
    if (shape.taps > 1) dims = "[" + std::to_string(shape.taps) + "]" + dims;
    add(offset, shape.bytes(), Fill::kWeights, 0, gain / std::sqrt(static_cast<float>(shape.fanIn())),
        what + " " + dims);
  }
  void vector(std::size_t offset, std::size_t channels, Fill fill, const std::string& what) {
    add(offset, VectorBytes(channels), fill, 0, 0.0f, what);
  }
  void splat(std::size_t offset, std::uint32_t word, const std::string& what) {
    add(offset, kSplatBytes, Fill::kLiteral, word, 0.0f, what + " x4");
  }
  void single(std::size_t offset, std::uint32_t word, const std::string& what) {
    add(offset, kSingleBytes, Fill::kLiteral, word, 0.0f, what);
  }
  void zero(std::size_t offset, std::size_t bytes) { add(offset, bytes, Fill::kZero, 0, 0.0f, "zero gap"); }

  // The vectors a normalisation record has (kNone marks those it lacks).
  void record(const NormRecord& r, std::size_t channels, const std::string& what) {
    if (r.variance != kNone) vector(r.variance, channels, Fill::kVariance, what + " variance");
    if (r.bias != kNone) vector(r.bias, channels, Fill::kBias, what + " bias");
    vector(r.gamma, channels, Fill::kGamma, what + " gamma");
    vector(r.beta, channels, Fill::kBeta, what + " beta");
    vector(r.mean, channels, Fill::kMean, what + " mean");
  }

 private:
  void add(std::size_t offset, std::size_t bytes, Fill fill, std::uint32_t word, float deviation,
           const std::string& what) {
    items_.push_back({region_.imageOffset + offset, bytes, fill, word, deviation, name_ + " " + what});
  }

  std::vector<ImageItem>& items_;
  const Region& region_;
  std::string name_;
};

std::string BlockName(const char* what, int block, int stream) {
  return std::string(what) + " (block " + std::to_string(block) + ", stream " + std::to_string(stream) + ")";
}

// Kernel gains: layers followed by a normalisation keep unit gain; a mixing kernel is
// scaled down by its residual sum's number of terms so the block chain stays bounded.
void AddBlockKernels(RegionItems& r, std::size_t (*kernel)(int), const TensorShape& shape) {
  for (const cnn_schedule::BlockConvolution& c : cnn_schedule::kIssueOrder) {
    const float gain =
        c.source < 0 ? 1.0f : 1.0f / std::sqrt(static_cast<float>(cnn_schedule::kNeighbourCount[c.stream]));
    const std::string what =
        c.source < 0 ? BlockName("first kernel", c.block, c.stream)
                     : BlockName(("mixing kernel from " + std::to_string(c.source)).c_str(), c.block, c.stream);
    r.weights(kernel(c.buffer), shape, gain, what);
  }
}

void AddFastTanhSplats(RegionItems& r) {
  namespace l = cnn1_layout;
  r.splat(l::kAbsMaskSplat, bits::kAbsMask, "pool: abs mask");
  r.splat(l::kTanhBoundSplat, bits::kTanhSmallBound, "pool: 0.0004");
  r.splat(l::kMinusNineSplat, bits::kMinusNine, "pool: -9.0");
  r.splat(l::kNineSplat, bits::kNine, "pool: 9.0");
  for (std::size_t i = 0; i < 7; ++i)
    r.splat(l::kTanhNumeratorSplats + kSplatBytes * i, bits::kTanhNumerator[i], "pool: a" + std::to_string(i));
  for (std::size_t i = 0; i < 4; ++i)
    r.splat(l::kTanhDenominatorSplats + kSplatBytes * i, bits::kTanhDenominator[i], "pool: b" + std::to_string(i));
}

void AddFfnn(std::vector<ImageItem>& items) {
  namespace l = ffnn_layout;
  RegionItems r(items, kFfnn, "FFNN");
  const float relu = std::sqrt(2.0f);  // no normalisation between the dense layers
  r.weights(l::kW2, l::kW2Shape, relu, "W2");
  r.weights(l::kW3, l::kW3Shape, relu, "W3");
  r.weights(l::kW4, l::kW4Shape, relu, "W4");
  r.weights(l::kW1, l::kW1Shape, relu, "W1");
  r.vector(l::kB1, l::kHidden, Fill::kBias, "b1");
  r.vector(l::kB2, l::kHidden, Fill::kBias, "b2");
  r.vector(l::kB3, l::kHidden, Fill::kBias, "b3");
  r.vector(l::kB4, l::kOutputs, Fill::kBias, "b4");
}

void AddCnn1(std::vector<ImageItem>& items) {
  namespace l = cnn1_layout;
  RegionItems r(items, kCnn1, "CNN1");
  r.weights(l::kConv1Kernel, l::kConv1Shape, 1.0f, "conv1 kernel");
  r.weights(l::kConv2Kernel, l::kConv2Shape, 1.0f, "conv2 kernel");
  r.weights(l::kConv3Kernel, l::kConv3Shape, 1.0f, "conv3 kernel");
  r.weights(l::kUp1Kernel, l::kUp1Shape, 1.0f, "up1 kernel");
  r.weights(l::kUp2Kernel, l::kUp2Shape, 1.0f, "up2 kernel");
  AddBlockKernels(r, l::ResidualKernel, l::kResidualShape);
  r.weights(l::kHeadKernel, l::kHeadShape, 1.0f, "head kernel");

  r.record(l::kConv1Norm, l::kConv1Channels, "conv1");
  r.record(l::kConv2Norm, l::kConv2Channels, "conv2");
  r.record(l::kConv3Norm, l::kConv3Channels, "conv3");
  for (int k = 1; k <= kBlocks; ++k)
    for (int g = 0; g < kStreams; ++g) {
      r.record(l::FirstNormalisation(k, g), l::kStreamWidth, BlockName("first normalisation", k, g));
      r.record(l::ResidualNormalisation(k, g), l::kStreamWidth, BlockName("residual normalisation", k, g));
    }
  r.record(l::kUp1Norm, l::kUp1Channels, "up1");

  r.splat(l::kEpsilonSplat, bits::kEpsilon, "pool: 0.001");
  r.splat(l::kMinusThreeSplat, bits::kMinusThree, "pool: -3.0");
  r.splat(l::kMinusHalfSplat, bits::kMinusHalf, "pool: -0.5");
  r.splat(l::kThreeSplat, bits::kThree, "pool: 3.0");
  for (int n = 1; n <= static_cast<int>(l::kStoredInverseDeviations); ++n) {
    const l::InverseDeviationUse& u = l::kInverseDeviationNumbering[static_cast<std::size_t>(n - 1)];
    r.vector(l::StoredInverseDeviation(n), l::kStreamWidth, Fill::kInverseDeviation,
             BlockName(u.residual ? "pool: residual inverse deviation" : "pool: first inverse deviation",
                       u.block, u.stream));
  }
  r.single(l::kThreeSingle, bits::kThree, "pool: 3.0");
  r.zero(l::kThreeSingleZeroPad, l::kThreeSingleZeroPadBytes);
  for (int i = 0; i < static_cast<int>(l::kUpFoldedGroups); ++i) {
    const std::string group = " group " + std::to_string(i);
    r.vector(l::UpFoldedReserved(i), 4, Fill::kReserved, "pool: up2 reserved" + group);
    r.vector(l::UpFoldedScale(i), 4, Fill::kFoldedScale, "pool: up2 folded scale" + group);
    r.vector(l::UpFoldedShift(i), 4, Fill::kFoldedShift, "pool: up2 folded shift" + group);
  }
  r.splat(l::kHalfSplat, bits::kHalf, "pool: 0.5");
  AddFastTanhSplats(r);
  for (std::size_t c = 0; c < l::kOutputChannels; ++c) {
    const std::string channel = " of channel " + std::to_string(c);
    r.splat(l::kOutputQSplat[c], l::kOutputQBits[c], "pool: Q" + channel);
    r.splat(l::kOutputPSplat[c], l::kOutputPBits[c], "pool: P" + channel);
    if (l::kOutputRSplat[c] != l::kHalfSplat) r.splat(l::kOutputRSplat[c], l::kOutputRBits[c], "pool: R" + channel);
  }
}

void AddCnn2(std::vector<ImageItem>& items) {
  namespace l = cnn2_layout;
  RegionItems r(items, kCnn2, "CNN2");
  r.weights(l::kConv1Kernel, l::kConv1Shape, 1.0f, "conv1 kernel");
  r.weights(l::kConv2Kernel, l::kConv2Shape, 1.0f, "conv2 kernel");
  r.weights(l::kConv3Kernel, l::kConv3Shape, 1.0f, "conv3 kernel");
  r.weights(l::kUp1Kernel, l::kUp1Shape, 1.0f, "up1 kernel");
  r.weights(l::kUp2Kernel, l::kUp2Shape, 1.0f, "up2 kernel");
  AddBlockKernels(r, l::ResidualKernel, l::kResidualShape);
  r.weights(l::kHeadKernel, l::kHeadShape, 1.0f, "head kernel");

  r.record(l::kConv1Norm, l::kConv1Channels, "conv1");
  r.record(l::kConv2Norm, l::kConv2Channels, "conv2");
  r.record(l::kConv3Norm, l::kConv3Channels, "conv3");
  for (int k = 1; k <= kBlocks; ++k)
    for (int g = 0; g < kStreams; ++g) {
      r.record(l::FirstNormalisation(k, g), l::kStreamWidth, BlockName("first normalisation", k, g));
      r.record(l::ResidualNormalisation(k, g), l::kStreamWidth, BlockName("residual normalisation", k, g));
    }
  r.record(l::kUp1Norm, l::kUp1Channels, "up1");
  r.record(l::kUp2Norm, l::kUp2Channels, "up2");

  for (int i = 0; i < static_cast<int>(l::kOutputChunks); ++i) {
    const std::string chunk = " chunk " + std::to_string(i);
    r.vector(l::OutputA(i), 4, Fill::kOutputA, "pool: A" + chunk);
    r.vector(l::OutputQ(i), 4, Fill::kOutputQ, "pool: Q" + chunk);
    r.vector(l::OutputB(i), 4, Fill::kOutputB, "pool: B" + chunk);
  }
  r.single(l::kOutputASharedSingle, l::kOutputASharedBits, "pool: A of channels 68..70");
  r.zero(l::kOutputASharedZeroPad, l::kOutputASharedZeroPadBytes);
  r.splat(l::kSigmoidOffsetSplat, bits::kSigmoidOffset, "pool: 0.49");
  r.single(l::kHalfSingle, bits::kHalf, "pool: 0.5");
  r.single(l::kMinusNineSingle, bits::kMinusNine, "pool: -9.0");
  r.single(l::kNineSingle, bits::kNine, "pool: 9.0");
  for (std::size_t i = 0; i < 4; ++i)
    r.single(l::kTanhDenominatorSingles + 4 * i, bits::kTanhDenominator[i], "pool: b" + std::to_string(i));
  for (std::size_t i = 0; i < 7; ++i)
    r.single(l::kTanhNumeratorSingles + 4 * i, bits::kTanhNumerator[i], "pool: a" + std::to_string(i));
  r.single(l::kTanhBoundSingle, bits::kTanhSmallBound, "pool: 0.0004");
  r.single(l::kSigmoidOffsetSingle, bits::kSigmoidOffset, "pool: 0.49");
  r.single(l::kOutputBSharedSingle, l::kOutputBSharedBits, "pool: B of channels 68..70");
  for (std::size_t i = 0; i < l::kOutputSingles; ++i)
    r.single(l::kOutputQSingle[i], l::kOutputQSingleBits[i],
             "pool: Q of channel " + std::to_string(4 * l::kOutputChunks + i));
}

void AddDurnn(std::vector<ImageItem>& items) {
  namespace l = durnn_layout;
  RegionItems r(items, kDurnn, "DURNN");
  // Head pre-activations feed exponentials: half gain keeps them near their biases.
  r.weights(l::kWH, l::kWHShape, 1.0f, "WH");
  r.weights(l::kWB, l::kWBShape, 0.5f, "WB");
  r.weights(l::kWA, l::kWAShape, 0.5f, "WA");
  r.vector(l::kBH, l::kHidden, Fill::kBias, "bH");
  r.weights(l::kWC, TensorShape{1, l::kHidden, 1}, 0.5f, "wC");
  r.weights(l::kWD, TensorShape{1, l::kHidden, 1}, 0.5f, "wD");
  r.vector(l::kBB, l::kHeadWidth, Fill::kBias, "bB");
  r.zero(l::kBBZeroPad, l::kBBZeroPadBytes);

  r.splat(l::kCcSplat, l::kCcBits, "pool: cC");
  r.single(l::kCc, l::kCcBits, "pool: cC");
  r.single(l::kExpLow, bits::kExpLow, "pool: -87.8");
  r.single(l::kExpHigh, bits::kExpHigh, "pool: 88.8");
  r.single(l::kLog2e, bits::kLog2e, "pool: log2(e)");
  r.single(l::kMinus127, bits::kMinus127, "pool: -127.0");
  r.single(l::kPlus127, bits::kPlus127, "pool: 127.0");
  r.single(l::kLn2High, bits::kLn2High, "pool: C1");
  r.single(l::kLn2Low, bits::kLn2Low, "pool: C2");
  for (std::size_t i = 0; i < 5; ++i)
    r.single(l::kExpPolynomial + 4 * i, bits::kExpPolynomial[i], "pool: p" + std::to_string(i));
  r.single(l::kOne, bits::kOne, "pool: 1.0");
  r.zero(l::kOneZeroPad, l::kOneZeroPadBytes);
  r.splat(l::kCdSplat, l::kCdBits, "pool: cD");
  r.single(l::kCd, l::kCdBits, "pool: cD");
  for (std::size_t i = 0; i < l::kHeadWidth; ++i)
    r.single(l::kHeadABias + 4 * i, l::kHeadABiasBits[i], "pool: bA[" + std::to_string(i) + "]");
  r.single(l::kPointOne, l::kPointOneBits, "pool: 0.1");
  r.single(l::kFive, l::kFiveBits, "pool: 5.0");
  r.single(l::kNegatedLn2High, bits::kNegatedLn2High, "pool: -C1");
  r.single(l::kNegatedLn2Low, bits::kNegatedLn2Low, "pool: -C2");
}

std::vector<ImageItem> BuildManifest() {
  std::vector<ImageItem> items;
  AddFfnn(items);
  AddCnn1(items);
  AddCnn2(items);
  AddDurnn(items);
  std::stable_sort(items.begin(), items.end(),
                   [](const ImageItem& a, const ImageItem& b) { return a.offset < b.offset; });
  return items;
}

}  // namespace

const char* FillName(Fill fill) {
  switch (fill) {
    case Fill::kZero: return "zero";
    case Fill::kLiteral: return "literal";
    case Fill::kWeights: return "weights";
    case Fill::kVariance: return "variance";
    case Fill::kBias: return "bias";
    case Fill::kGamma: return "gamma";
    case Fill::kBeta: return "beta";
    case Fill::kMean: return "mean";
    case Fill::kInverseDeviation: return "inverse-deviation";
    case Fill::kFoldedScale: return "folded-scale";
    case Fill::kFoldedShift: return "folded-shift";
    case Fill::kReserved: return "reserved";
    case Fill::kOutputA: return "output-a";
    case Fill::kOutputQ: return "output-q";
    case Fill::kOutputB: return "output-b";
  }
  return "?";
}

const std::vector<ImageItem>& ImageManifest() {
  static const std::vector<ImageItem> manifest = BuildManifest();
  return manifest;
}

}  // namespace velunor::image
