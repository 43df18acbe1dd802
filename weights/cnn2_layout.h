// CNN2's network region. Constant tensors in ascending constant-buffer index; then
// the normalisation records (stem; the first normalisation records interleaved with
// the residual variances in the order a run first computes their inverse deviations;
// residual normalisations stream by stream with conv3's rest between streams 2 and 3;
// up1, up2); then the literal pool of the output function and of the single-value
// literals that CNN1's pool lacks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "weights/cnn_block_schedule.h"
#include "weights/cnn_layout_rules.h"
#include "weights/layout_types.h"

namespace velunor::cnn2_layout {

using image::kNone;
using image::NormRecord;

inline constexpr std::size_t kInputChannels = 1036;
inline constexpr std::size_t kStreamWidth = 256;
inline constexpr std::size_t kConv3Channels = cnn_schedule::kStreams * kStreamWidth;  // the four streams
inline constexpr std::size_t kConv1Channels = kConv3Channels;
inline constexpr std::size_t kConv2Channels = kConv3Channels;
inline constexpr std::size_t kUp1Channels = 512;
inline constexpr std::size_t kUp2Channels = kStreamWidth;
inline constexpr std::size_t kOutputChannels = 71;
// The output function takes channels four at a time while four remain, the last
// three one at a time.
inline constexpr std::size_t kOutputChunks = kOutputChannels / 4;
inline constexpr std::size_t kOutputSingles = kOutputChannels - 4 * kOutputChunks;

inline constexpr image::TensorShape kConv1Shape{7, kInputChannels, kConv1Channels};  // buffer 0
inline constexpr image::TensorShape kConv2Shape{3, kConv1Channels, kConv2Channels};   // buffer 1
inline constexpr image::TensorShape kConv3Shape{3, kConv2Channels, kConv3Channels};   // buffer 2
inline constexpr image::TensorShape kUp1Shape{3, kConv3Channels, kUp1Channels};       // buffer 3
inline constexpr image::TensorShape kUp2Shape{3, kUp1Channels, kUp2Channels};       // buffer 5
inline constexpr image::TensorShape kResidualShape{3, kStreamWidth, kStreamWidth};  // 6..131
inline constexpr image::TensorShape kHeadShape{7, kUp2Channels, kOutputChannels};   // buffer 132

// ---- Constant tensors (buffer 4 is the parameter and takes no space) ----
inline constexpr cnn_layout_rules::ConstantTensors kKernels = cnn_layout_rules::PlaceConstantTensors(
    {kConv1Shape, kConv2Shape, kConv3Shape, kUp1Shape, kUp2Shape, kResidualShape, kHeadShape});
inline constexpr std::size_t kConv1Kernel = kKernels.conv1;
inline constexpr std::size_t kConv2Kernel = kKernels.conv2;
inline constexpr std::size_t kConv3Kernel = kKernels.conv3;
inline constexpr std::size_t kUp1Kernel = kKernels.up1;
inline constexpr std::size_t kUp2Kernel = kKernels.up2;
inline constexpr std::size_t kResidualKernels = kKernels.residuals;

// Kernel of constant buffer 6..131.
constexpr std::size_t ResidualKernel(int buffer) {
  return cnn_layout_rules::ResidualKernel(kResidualKernels, kResidualShape, buffer);
}

inline constexpr std::size_t kHeadKernel = kKernels.head;
inline constexpr std::size_t kConstantBytes = kKernels.bytes;

// ---- Vector constants ----
inline constexpr std::size_t kVectorsBegin = kConstantBytes;
inline constexpr cnn_layout_rules::StemNormalisations kStemNorms =
    cnn_layout_rules::PlaceStemNormalisations(kVectorsBegin, kConv1Channels, kConv2Channels, kConv3Channels);
inline constexpr NormRecord kConv1Norm = kStemNorms.conv1;
inline constexpr NormRecord kConv2Norm = kStemNorms.conv2;
inline constexpr std::size_t kConv3Variance = kStemNorms.conv3Variance;

// The interleaved stretch: 36 first normalisation records (variance, bias, gamma,
// beta, mean) and 36 residual variances. A record follows once its first convolution
// is issued, a residual variance once the last mixing convolution of its residual sum
// is issued; block 9's residual variances come last.
inline constexpr std::size_t kInterleavedBegin = kStemNorms.end;
inline constexpr std::size_t kFirstRecordBytes = image::RecordBytes(kStreamWidth, true, true);
inline constexpr std::size_t kResidualVarianceBytes = image::VectorBytes(kStreamWidth);
inline constexpr std::size_t kBlockNormalisations = cnn_schedule::kBlocks * cnn_schedule::kStreams;
inline constexpr std::size_t kInterleavedPieces = 2 * kBlockNormalisations;

struct InterleavedPiece {
  bool residualVariance;  // false: a first normalisation record
  int block, stream;
  std::size_t offset;
};

namespace detail {
constexpr std::array<InterleavedPiece, kInterleavedPieces> MakeInterleaving() {
  std::array<InterleavedPiece, kInterleavedPieces> pieces{};
  std::size_t n = 0;
  std::size_t cursor = kInterleavedBegin;
  for (const cnn_schedule::BlockConvolution& c : cnn_schedule::kIssueOrder) {
    if (c.source < 0) {
      pieces[n++] = {false, c.block, c.stream, cursor};
      cursor += kFirstRecordBytes;
    } else if (c.block < cnn_schedule::kBlocks && c.issue == cnn_schedule::LastMixingIssue(c.block, c.stream)) {
      pieces[n++] = {true, c.block, c.stream, cursor};
      cursor += kResidualVarianceBytes;
    }
  }
  for (int g : cnn_schedule::kLastBlockStreamOrder) {
    pieces[n++] = {true, cnn_schedule::kBlocks, g, cursor};
    cursor += kResidualVarianceBytes;
  }
  return pieces;
}
}  // namespace detail

inline constexpr std::array<InterleavedPiece, kInterleavedPieces> kInterleaving = detail::MakeInterleaving();

constexpr std::size_t InterleavedOffset(bool residualVariance, int block, int stream) {
  for (const InterleavedPiece& p : kInterleaving)
    if (p.residualVariance == residualVariance && p.block == block && p.stream == stream) return p.offset;
  return kNone;
}

// First normalisation of (block, stream): variance, bias, gamma, beta, mean.
constexpr NormRecord FirstNormalisation(int block, int stream) {
  return image::ConsecutiveRecord(InterleavedOffset(false, block, stream), kStreamWidth, true, true);
}

inline constexpr std::size_t kBlockRecordBytes = image::RecordBytes(kStreamWidth, false, true);
inline constexpr std::size_t kResidualNormsBegin =
    kInterleavedBegin + kBlockNormalisations * (kFirstRecordBytes + kResidualVarianceBytes);
inline constexpr cnn_layout_rules::ResidualNormalisations kResidualNorms =
    cnn_layout_rules::PlaceResidualNormalisations(kResidualNormsBegin, kStreamWidth, kConv3Channels);
// conv3's remaining vectors stand between the residual records of streams 2 and 3.
inline constexpr std::size_t kConv3Rest = kResidualNorms.conv3Rest;
inline constexpr NormRecord kConv3Norm =
    cnn_layout_rules::Conv3Normalisation(kStemNorms, kResidualNorms, kConv3Channels);
inline constexpr std::size_t kStream3ResidualNormsBegin = kResidualNorms.stream3Begin;

// Residual normalisation of (block, stream): its variance in the interleaved stretch,
// then edge bias (as bias), gamma, beta, mean stream by stream.
constexpr NormRecord ResidualNormalisation(int block, int stream) {
  NormRecord record = kResidualNorms.record(block, stream);
  record.variance = InterleavedOffset(true, block, stream);
  return record;
}

inline constexpr NormRecord kUp1Norm =
    image::ConsecutiveRecord(kResidualNorms.end, kUp1Channels, true, false);
inline constexpr NormRecord kUp2Norm = image::ConsecutiveRecord(
    kUp1Norm.variance + image::RecordBytes(kUp1Channels, true, false), kUp2Channels, true, false);

// ---- Literal pool ----
// Output function y = ((fast tanh(x*0.5 + Q[c])*0.5) + 0.49)*A[c] + B[c]; chunk i is
// channels 4i..4i+3; channels 68..70 share one A and one B.
inline constexpr std::size_t kPoolBegin = kUp2Norm.variance + image::RecordBytes(kUp2Channels, true, false);
constexpr std::size_t OutputA(int chunk) { return kPoolBegin + image::kSplatBytes * static_cast<std::size_t>(chunk); }
inline constexpr std::size_t kOutputASharedSingle = OutputA(static_cast<int>(kOutputChunks));
inline constexpr std::size_t kOutputASharedZeroPad = kOutputASharedSingle + image::kSingleBytes;
inline constexpr std::size_t kOutputASharedZeroPadBytes = 12;
inline constexpr std::size_t kOutputQChunk0 = kOutputASharedZeroPad + kOutputASharedZeroPadBytes;
inline constexpr std::size_t kSigmoidOffsetSplat = kOutputQChunk0 + image::kSplatBytes;
inline constexpr std::size_t kOutputBChunk0 = kSigmoidOffsetSplat + image::kSplatBytes;
constexpr std::size_t OutputB(int chunk) {
  return kOutputBChunk0 + 2 * image::kSplatBytes * static_cast<std::size_t>(chunk);
}
constexpr std::size_t OutputQ(int chunk) { return chunk == 0 ? kOutputQChunk0 : OutputB(chunk) - image::kSplatBytes; }
inline constexpr std::size_t kHalfSingle = OutputB(static_cast<int>(kOutputChunks) - 1) + image::kSplatBytes;
inline constexpr std::size_t kOutputQ68Single = kHalfSingle + 4;
inline constexpr std::size_t kMinusNineSingle = kOutputQ68Single + 4;
inline constexpr std::size_t kNineSingle = kMinusNineSingle + 4;
inline constexpr std::size_t kTanhDenominatorSingles = kNineSingle + 4;           // b_i at +4*i
inline constexpr std::size_t kTanhNumeratorSingles = kTanhDenominatorSingles + 4 * 4;  // a_i at +4*i
inline constexpr std::size_t kTanhBoundSingle = kTanhNumeratorSingles + 7 * 4;
inline constexpr std::size_t kSigmoidOffsetSingle = kTanhBoundSingle + 4;
inline constexpr std::size_t kOutputBSharedSingle = kSigmoidOffsetSingle + 4;
inline constexpr std::size_t kOutputQ69Single = kOutputBSharedSingle + 4;
inline constexpr std::size_t kOutputQ70Single = kOutputQ69Single + 4;
inline constexpr std::size_t kRegionBytes = kOutputQ70Single + 4;

inline constexpr std::size_t kOutputQSingle[kOutputSingles] = {kOutputQ68Single, kOutputQ69Single, kOutputQ70Single};

// Literal values of channels 68..70 (float32 bit patterns).
inline constexpr std::uint32_t kOutputASharedBits = 0x3E5068FE;  // 0.203525513
inline constexpr std::uint32_t kOutputBSharedBits = 0x398B777F;  // 0.000266011775
inline constexpr std::uint32_t kOutputQSingleBits[kOutputSingles] = {0x3D196840, 0x3D196842, 0x3D196848};
// 0.0374529362, 0.0374529436, 0.037452966

// ---- Pinned positions: the offsets the generator, the validator and the networks
// all rely on; a change to any rule above moves one of them ----
static_assert(kConv1Shape.bytes() == 29704192 && kConv2Shape.bytes() == 12582912 &&
              kUp1Shape.bytes() == 6291456 && kUp2Shape.bytes() == 1572864 &&
              kResidualShape.bytes() == 786432 && kHeadShape.bytes() == 508928);
static_assert(kConv2Kernel == 0x1C54000 && kConv3Kernel == 0x2854000 && kUp1Kernel == 0x3454000 &&
              kUp2Kernel == 0x3A54000);
static_assert(ResidualKernel(6) == 0x3BD4000 && ResidualKernel(8) == 0x3BD4000 + 2 * 0xC0000);
static_assert(kHeadKernel == 0x9A54000 && kConstantBytes == 162333696);
static_assert(kVectorsBegin == 0x9AD0400 && kConv2Norm.variance == 0x9AD5400 &&
              kConv2Norm.mean == 0x9AD5400 + 4 * 0x1000 && kConv3Variance == 0x9ADA400 &&
              kInterleavedBegin == 0x9ADB400);
static_assert(FirstNormalisation(1, 1).variance == 0x9ADB400 && FirstNormalisation(1, 1).bias == 0x9ADB800 &&
              FirstNormalisation(1, 1).mean == 0x9ADC400);
static_assert(ResidualNormalisation(1, 1).variance == 0x9ADF000);
// The interleaving table, block by block: first normalisations of streams 0..3, then
// the residual variances of streams 0..3.
static_assert(FirstNormalisation(1, 0).variance == 0x9ADDC00 && FirstNormalisation(1, 2).variance == 0x9ADC800 &&
              FirstNormalisation(1, 3).variance == 0x9AE0800 && ResidualNormalisation(1, 0).variance == 0x9AE3400 &&
              ResidualNormalisation(1, 2).variance == 0x9AE1C00 && ResidualNormalisation(1, 3).variance == 0x9AE6400);
static_assert(FirstNormalisation(2, 0).variance == 0x9AE3800 && FirstNormalisation(2, 1).variance == 0x9ADF400 &&
              FirstNormalisation(2, 2).variance == 0x9AE2000 && FirstNormalisation(2, 3).variance == 0x9AE6800 &&
              ResidualNormalisation(2, 0).variance == 0x9AE9400 && ResidualNormalisation(2, 1).variance == 0x9AE4C00 &&
              ResidualNormalisation(2, 2).variance == 0x9AE7C00 && ResidualNormalisation(2, 3).variance == 0x9AEF400);
static_assert(FirstNormalisation(4, 0).variance == 0x9AEC800 && FirstNormalisation(4, 1).variance == 0x9AEB000 &&
              ResidualNormalisation(4, 0).variance == 0x9AEDC00 && ResidualNormalisation(4, 1).variance == 0x9AF2400);
static_assert(FirstNormalisation(5, 0).variance == 0x9AEE000 && ResidualNormalisation(5, 3).variance == 0x9B01400);
static_assert(FirstNormalisation(8, 3).variance == 0x9B0C000 && ResidualNormalisation(8, 3).variance == 0x9B0EC00);
static_assert(FirstNormalisation(9, 0).variance == 0x9B06000 && FirstNormalisation(9, 1).variance == 0x9B0A800 &&
              FirstNormalisation(9, 2).variance == 0x9B0D800 && FirstNormalisation(9, 3).variance == 0x9B0F000);
static_assert(ResidualNormalisation(9, 1).variance == 0x9B10400 && ResidualNormalisation(9, 0).variance == 0x9B10800 &&
              ResidualNormalisation(9, 3).variance == 0x9B10C00 && ResidualNormalisation(9, 2).variance == 0x9B11000);
static_assert(kResidualNormsBegin == 0x9B11400 && ResidualNormalisation(1, 0).bias == 0x9B11400 &&
              ResidualNormalisation(1, 1).bias == 0x9B1A400 && ResidualNormalisation(1, 2).bias == 0x9B23400 &&
              ResidualNormalisation(9, 2).bias == 0x9B2B400 && ResidualNormalisation(9, 3).bias == 0x9B38400 &&
              ResidualNormalisation(1, 3).bias == 0x9B30400);
static_assert(kConv3Norm.bias == 0x9B2C400 && kStream3ResidualNormsBegin == 0x9B30400);
static_assert(kUp1Norm.variance == 0x9B39400 && kUp1Norm.gamma == 0x9B39C00 && kUp2Norm.variance == 0x9B3B400 &&
              kUp2Norm.bias == kNone && kUp2Norm.mean == 0x9B3C000);
static_assert(kPoolBegin == 0x9B3C400 && kPoolBegin - kVectorsBegin == 442368);
static_assert(OutputA(16) == 0x9B3C500 && OutputA(16) + 12 == 0x9B3C50C && kOutputASharedSingle == 0x9B3C510 &&
              kOutputASharedZeroPad == 0x9B3C514 && OutputQ(0) == 0x9B3C520 && kSigmoidOffsetSplat == 0x9B3C530 &&
              OutputB(0) == 0x9B3C540);
static_assert(OutputQ(1) == 0x9B3C540 + 0x20 - 0x10 && OutputB(1) == 0x9B3C560 &&
              OutputQ(16) == 0x9B3C540 + 0x200 - 0x10 && OutputB(16) == 0x9B3C740);
static_assert(kHalfSingle == 0x9B3C750 && kOutputQSingle[0] == 0x9B3C754 && kMinusNineSingle == 0x9B3C758 &&
              kNineSingle == 0x9B3C75C && kTanhDenominatorSingles == 0x9B3C760 &&
              kTanhNumeratorSingles == 0x9B3C770 && kTanhBoundSingle == 0x9B3C78C &&
              kSigmoidOffsetSingle == 0x9B3C790 && kOutputBSharedSingle == 0x9B3C794 &&
              kOutputQSingle[1] == 0x9B3C798 && kOutputQSingle[2] == 0x9B3C79C);
static_assert(kRegionBytes == 0x9B3C7A0 && kRegionBytes - kPoolBegin == 928);

}  // namespace velunor::cnn2_layout
