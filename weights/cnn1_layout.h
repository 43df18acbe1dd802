// CNN1's network region. Constant tensors in ascending constant-buffer index; then
// the normalisation records (stem; first normalisations in the issue order of the
// first convolutions; residual normalisations stream by stream with conv3's rest
// between streams 2 and 3; up1); then the literal pool, which also holds the 72
// stored inverse deviations of the residual blocks and up2's folded scale and shift.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "weights/cnn_block_schedule.h"
#include "weights/cnn_layout_rules.h"
#include "weights/layout_types.h"
#include "weights/literal_bits.h"

namespace velunor::cnn1_layout {

using image::kNone;
using image::NormRecord;

// The channel counts feed both the kernel shapes and the lengths of the vectors further down.
// Changing one moves every later offset that depends on it, and the assertions at the end of the
// header then stop the build.
inline constexpr std::size_t kInputChannels = 1033;
inline constexpr std::size_t kStreamWidth = 64;
inline constexpr std::size_t kConv1Channels = 512;
// 4 streams of 64 channels give 256, so conv3's output splits evenly into one 64-channel part per
// stream.
inline constexpr std::size_t kConv3Channels = cnn_schedule::kStreams * kStreamWidth;  // the four streams
inline constexpr std::size_t kConv2Channels = kConv3Channels;
inline constexpr std::size_t kUp1Channels = 128;
inline constexpr std::size_t kUp2Channels = kStreamWidth;
inline constexpr std::size_t kOutputChannels = 3;

// Shapes read kernel width, input channels, output channels. The byte size is their product times
// 4 for float: 7 * 1033 * 512 * 4 = 14809088.
inline constexpr image::TensorShape kConv1Shape{7, kInputChannels, kConv1Channels};  // buffer 0
inline constexpr image::TensorShape kConv2Shape{3, kConv1Channels, kConv2Channels};  // buffer 2
inline constexpr image::TensorShape kConv3Shape{3, kConv2Channels, kConv3Channels};  // buffer 3
inline constexpr image::TensorShape kUp1Shape{3, kConv3Channels, kUp1Channels};      // buffer 4
inline constexpr image::TensorShape kUp2Shape{3, kUp1Channels, kUp2Channels};        // buffer 5
// One shape serves all 126 buffers, so their kernels lie at a fixed stride of 3 * 64 * 64 * 4 =
// 49152 bytes (0xC000).
inline constexpr image::TensorShape kResidualShape{3, kStreamWidth, kStreamWidth};   // 6..131
inline constexpr image::TensorShape kHeadShape{7, kUp2Channels, kOutputChannels};    // buffer 133

// ---- Constant tensors ----
inline constexpr cnn_layout_rules::ConstantTensors kKernels = cnn_layout_rules::PlaceConstantTensors(
    {kConv1Shape, kConv2Shape, kConv3Shape, kUp1Shape, kUp2Shape, kResidualShape, kHeadShape});
// Offsets count bytes from the start of the region. The kernels follow one another without gaps:
// conv2 starts at 0xE1F800, which is exactly conv1's 14809088 bytes.
inline constexpr std::size_t kConv1Kernel = kKernels.conv1;
inline constexpr std::size_t kConv2Kernel = kKernels.conv2;
inline constexpr std::size_t kConv3Kernel = kKernels.conv3;
inline constexpr std::size_t kUp1Kernel = kKernels.up1;
inline constexpr std::size_t kUp2Kernel = kKernels.up2;
inline constexpr std::size_t kResidualKernels = kKernels.residuals;

// Kernel of constant buffer 6..131.
constexpr std::size_t ResidualKernel(int buffer) {
  // Takes the constant-buffer index itself, not a count from zero: buffer 6 gives the first
  // residual kernel and buffer 7 the one 0xC000 bytes later.
  return cnn_layout_rules::ResidualKernel(kResidualKernels, kResidualShape, buffer);
}

// Buffer 132 is the output temporary and takes no space.
inline constexpr std::size_t kHeadKernel = kKernels.head;
// End of the head kernel, 0x16BF800 + 5376 = 0x16C0D00, where the normalisation vectors begin.
inline constexpr std::size_t kConstantBytes = kKernels.bytes;

// ---- Vector constants ----
inline constexpr std::size_t kVectorsBegin = kConstantBytes;
inline constexpr cnn_layout_rules::StemNormalisations kStemNorms =
    cnn_layout_rules::PlaceStemNormalisations(kVectorsBegin, kConv1Channels, kConv2Channels, kConv3Channels);
// Five vectors of 512 floats, 0x800 bytes each: variance, bias, gamma, beta, mean. They take
// 0x2800 bytes, which puts conv2's record at 0x16C3500.
inline constexpr NormRecord kConv1Norm = kStemNorms.conv1;
inline constexpr NormRecord kConv2Norm = kStemNorms.conv2;
// Only conv3's variance stands with the stem. Its bias, gamma, beta and mean come much later, at
// kConv3Rest, so this record cannot be addressed as one consecutive run.
inline constexpr std::size_t kConv3Variance = kStemNorms.conv3Variance;

inline constexpr std::size_t kFirstNormsBegin = kStemNorms.end;
// The flags say no variance and a bias. That leaves four vectors of 64 floats, 4 * 256 = 1024
// bytes (0x400). These records need no variance because their inverse deviations are stored
// ready-made in the literal pool.
inline constexpr std::size_t kBlockRecordBytes = image::RecordBytes(kStreamWidth, false, true);

// First normalisation of (block, stream): bias, gamma, beta, mean.
constexpr NormRecord FirstNormalisation(int block, int stream) {
  // Records stand in the order the first convolutions are issued, not by block and stream. (1, 1)
  // has rank 0 and sits at the start; (1, 0) has rank 2 and sits 0x800 bytes in; (9, 3) has rank
  // 35 and is the last.
  return image::ConsecutiveRecord(
      kFirstNormsBegin + kBlockRecordBytes * static_cast<std::size_t>(
                                                 cnn_schedule::FirstConvolutionRank(block, stream)),
      kStreamWidth, false, true);
}

inline constexpr std::size_t kBlockNormalisations = cnn_schedule::kBlocks * cnn_schedule::kStreams;
// 9 blocks times 4 streams make 36 records of 0x400 bytes, so the residual records start 0x9000
// bytes after the first ones.
inline constexpr std::size_t kResidualNormsBegin = kFirstNormsBegin + kBlockNormalisations * kBlockRecordBytes;
// The channel count of conv3 is passed in because its four remaining vectors, 4 * 0x400 = 0x1000
// bytes, must be left free between streams 2 and 3.
inline constexpr cnn_layout_rules::ResidualNormalisations kResidualNorms =
    cnn_layout_rules::PlaceResidualNormalisations(kResidualNormsBegin, kStreamWidth, kConv3Channels);
// conv3's remaining vectors stand between the residual records of streams 2 and 3.
inline constexpr std::size_t kConv3Rest = kResidualNorms.conv3Rest;
// Joins the variance kept with the stem to the four vectors at kConv3Rest, so users see one record
// although its bias lies 0x10000 bytes after its variance.
inline constexpr NormRecord kConv3Norm =
    cnn_layout_rules::Conv3Normalisation(kStemNorms, kResidualNorms, kConv3Channels);
inline constexpr std::size_t kStream3ResidualNormsBegin = kResidualNorms.stream3Begin;

// Residual normalisation of (block, stream): edge bias (as bias), gamma, beta, mean.
constexpr NormRecord ResidualNormalisation(int block, int stream) {
  // Unlike the first normalisations, these run stream by stream: the next block of the same stream
  // is 0x400 bytes on, the next stream nine records (0x2400 bytes) on. From stream 2 to stream 3
  // the step is 0x1000 bytes longer because of conv3's vectors.
  return kResidualNorms.record(block, stream);
}

// up1: variance, gamma, beta, mean (no bias).
inline constexpr NormRecord kUp1Norm =
    image::ConsecutiveRecord(kResidualNorms.end, kUp1Channels, true, false);

// ---- Literal pool ----
inline constexpr std::size_t kPoolBegin = kUp1Norm.variance + image::RecordBytes(kUp1Channels, true, false);
// From here each offset is the previous one plus that entry's size, so the order of the
// declarations is the order in the image. Inserting, dropping or swapping an entry shifts all that
// follow it. A splat is 16 bytes, one value repeated over four lanes.
inline constexpr std::size_t kEpsilonSplat = kPoolBegin;
inline constexpr std::size_t kMinusThreeSplat = kEpsilonSplat + image::kSplatBytes;
inline constexpr std::size_t kMinusHalfSplat = kMinusThreeSplat + image::kSplatBytes;
// The stored inverse deviations come in two runs, because the splat of three stands after the
// first four. StoredInverseDeviation hides the split; code that steps straight from number 4 to
// number 5 would read that splat.
inline constexpr std::size_t kStoredInverseDeviationsHead = kMinusHalfSplat + image::kSplatBytes;  // 1..4
inline constexpr std::size_t kStoredInverseDeviationsInHead = 4;
inline constexpr std::size_t kThreeSplat =
    kStoredInverseDeviationsHead + kStoredInverseDeviationsInHead * image::VectorBytes(kStreamWidth);
// The remaining 68 vectors of 256 bytes take 0x4400 bytes and end at kThreeSingle.
inline constexpr std::size_t kStoredInverseDeviationsTail = kThreeSplat + image::kSplatBytes;  // 5..72
inline constexpr std::size_t kStoredInverseDeviations = 2 * kBlockNormalisations;
inline constexpr std::size_t kThreeSingle =
    kStoredInverseDeviationsTail +
    (kStoredInverseDeviations - kStoredInverseDeviationsInHead) * image::VectorBytes(kStreamWidth);
// The single float takes 4 bytes, and 12 bytes of zeros fill up the 16, so the folded entries and
// all splats after them stay at multiples of 16.
inline constexpr std::size_t kThreeSingleZeroPad = kThreeSingle + image::kSingleBytes;
inline constexpr std::size_t kThreeSingleZeroPadBytes = 12;
inline constexpr std::size_t kUpFoldedBegin = kThreeSingleZeroPad + kThreeSingleZeroPadBytes;
// 64 channels in groups of four lanes make 16 groups. Each holds three 16-byte entries, so the
// whole table takes 16 * 48 = 768 bytes.
inline constexpr std::size_t kUpFoldedGroups = kUp2Channels / 4;
inline constexpr std::size_t kUpFoldedGroupBytes = 3 * image::kSplatBytes;

// up2 group i (0..15) covers channels 4i..4i+3: a reserved entry that no result reads,
// the folded scale, the folded shift.
constexpr std::size_t UpFoldedReserved(int group) {
  // Group 5, for channels 20..23, starts at 5 * 48 = 240 bytes into the table, with its scale at
  // 256 and its shift at 272. The reserved entry keeps its place although unread, since the stride
  // counts it.
  return kUpFoldedBegin + kUpFoldedGroupBytes * static_cast<std::size_t>(group);
}
constexpr std::size_t UpFoldedScale(int group) { return UpFoldedReserved(group) + image::kSplatBytes; }
constexpr std::size_t UpFoldedShift(int group) { return UpFoldedReserved(group) + 2 * image::kSplatBytes; }

// Used twice: as the factor 0.5 on x in the output function and as R of output channel 1. Its
// value cannot be changed for one use alone.
inline constexpr std::size_t kHalfSplat = kUpFoldedBegin + kUpFoldedGroups * kUpFoldedGroupBytes;
// Channel 0's Q stands here, apart from its P and R, which follow the tanh coefficients. Going
// through the per-channel arrays below avoids any assumption of a regular stride.
inline constexpr std::size_t kOutputQ0Splat = kHalfSplat + image::kSplatBytes;
inline constexpr std::size_t kAbsMaskSplat = kOutputQ0Splat + image::kSplatBytes;
inline constexpr std::size_t kTanhBoundSplat = kAbsMaskSplat + image::kSplatBytes;
inline constexpr std::size_t kMinusNineSplat = kTanhBoundSplat + image::kSplatBytes;
inline constexpr std::size_t kNineSplat = kMinusNineSplat + image::kSplatBytes;
// Seven numerator splats take 112 bytes and the four denominator splats after them 64. The
// coefficient index times 16 is therefore valid only up to 6 here and up to 3 for the denominator.
inline constexpr std::size_t kTanhNumeratorSplats = kNineSplat + image::kSplatBytes;  // a_i at +16*i
inline constexpr std::size_t kTanhDenominatorSplats = kTanhNumeratorSplats + 7 * image::kSplatBytes;  // b_i at +16*i
// The order from here is P0, R0, Q1, P1, Q2, P2, R2. There is no entry for R1, because channel 1
// takes kHalfSplat.
inline constexpr std::size_t kOutputP0Splat = kTanhDenominatorSplats + 4 * image::kSplatBytes;
inline constexpr std::size_t kOutputR0Splat = kOutputP0Splat + image::kSplatBytes;
inline constexpr std::size_t kOutputQ1Splat = kOutputR0Splat + image::kSplatBytes;
inline constexpr std::size_t kOutputP1Splat = kOutputQ1Splat + image::kSplatBytes;
inline constexpr std::size_t kOutputQ2Splat = kOutputP1Splat + image::kSplatBytes;
inline constexpr std::size_t kOutputP2Splat = kOutputQ2Splat + image::kSplatBytes;
inline constexpr std::size_t kOutputR2Splat = kOutputP2Splat + image::kSplatBytes;
// The end of the last splat, counted from the start of the region, so it covers the kernels and
// normalisation vectors as well as the pool.
inline constexpr std::size_t kRegionBytes = kOutputR2Splat + image::kSplatBytes;

// Output function y = fast tanh(x*0.5 + Q[c])*P[c] + R[c], per output channel c.
inline constexpr std::size_t kOutputQSplat[kOutputChannels] = {kOutputQ0Splat, kOutputQ1Splat, kOutputQ2Splat};
inline constexpr std::size_t kOutputPSplat[kOutputChannels] = {kOutputP0Splat, kOutputP1Splat, kOutputP2Splat};
// The middle entry points back at the shared splat of one half instead of a place of its own.
inline constexpr std::size_t kOutputRSplat[kOutputChannels] = {kOutputR0Splat, kHalfSplat, kOutputR2Splat};
// Kept as bit patterns so that the values are exact and can be compared word for word. Entry c
// belongs to the splat at the same index of the offset arrays, so both sets must be kept in the
// same channel order.
inline constexpr std::uint32_t kOutputQBits[kOutputChannels] = {0xBC99FB68, 0x3D02DA24, 0xBCAD2D49};
inline constexpr std::uint32_t kOutputPBits[kOutputChannels] = {0x3F7BFDD6, 0x3F029CBC, 0x40A11856};
// Channel 1 names literal_bits::kHalf because its offset is kHalfSplat; a different value here
// would contradict the other use of that splat.
inline constexpr std::uint32_t kOutputRBits[kOutputChannels] = {0x40B5FA4E, literal_bits::kHalf, 0x4028632D};

// ---- Stored inverse deviations ----
// Numbered 1..72 in the order the blocks first read them: walking the first
// convolutions in issue order, I2(k-1, g) (k > 1) then I1(k, g); block 9's four
// residual ones last.
struct InverseDeviationUse {
  // Together with block and stream this makes the key that InverseDeviationNumber searches for;
  // the position in the numbering array supplies the number.
  bool residual;  // false: I1 of the first normalisation, true: I2 of the residual one
  int block, stream;
};

namespace detail {
// Fills all 72 entries: 36 first convolutions add one I1 each, those of blocks 2..9 add 32 I2 of
// the block before, and the last loop adds 4. Being evaluated at compile time, an issue order that
// yielded more would fail to build.
constexpr std::array<InverseDeviationUse, kStoredInverseDeviations> MakeNumbering() {
  std::array<InverseDeviationUse, kStoredInverseDeviations> order{};
  std::size_t n = 0;
  for (const cnn_schedule::BlockConvolution& c : cnn_schedule::kIssueOrder) {
    // A source below zero marks a first convolution; the others bring no entry of their own.
    if (c.source >= 0) continue;
    // Block 1 has no block before it, so it contributes only its I1. The I2 must be numbered
    // before the I1: at (2, 1), I2(1, 1) gets number 4 and I1(2, 1) number 5.
    if (c.block > 1) order[n++] = {true, c.block - 1, c.stream};
    order[n++] = {false, c.block, c.stream};
  }
  // No later block reads the residual deviations of block 9, so the loop above never reaches them.
  // They are appended as numbers 69..72 for streams 1, 0, 3, 2.
  for (int g : cnn_schedule::kLastBlockStreamOrder) order[n++] = {true, cnn_schedule::kBlocks, g};
  return order;
}
}  // namespace detail

// Entry n - 1 says which inverse deviation number n is.
inline constexpr std::array<InverseDeviationUse, kStoredInverseDeviations> kInverseDeviationNumbering =
    detail::MakeNumbering();

// Stored inverse deviation number n (1..72), 64 floats.
constexpr std::size_t StoredInverseDeviation(int number) {
  // Numbers start at 1. Number 4 gives 0x16D8530 + 3 * 0x100 = 0x16D8830. Number 5 starts the
  // second run at 0x16D8940, 0x110 bytes later and not 0x100, because a splat lies between.
  const std::size_t n = static_cast<std::size_t>(number);
  return n <= kStoredInverseDeviationsInHead
             ? kStoredInverseDeviationsHead + image::VectorBytes(kStreamWidth) * (n - 1)
             : kStoredInverseDeviationsTail +
                   image::VectorBytes(kStreamWidth) * (n - 1 - kStoredInverseDeviationsInHead);
}

// Inverse of the numbering by linear search, giving the 1-based number or -1 when no entry
// matches. The two address functions below pass the result on without testing it, so they need a
// block from 1 to 9 and a stream from 0 to 3.
constexpr int InverseDeviationNumber(bool residual, int block, int stream) {
  for (std::size_t i = 0; i < kStoredInverseDeviations; ++i) {
    const InverseDeviationUse& u = kInverseDeviationNumbering[i];
    if (u.residual == residual && u.block == block && u.stream == stream) return static_cast<int>(i) + 1;
  }
  return -1;
}

// I1(block, stream) and I2(block, stream).
constexpr std::size_t FirstInverseDeviation(int block, int stream) {
  // For (2, 1) the search returns 5, which leads to 0x16D8940, the first vector of the second run.
  return StoredInverseDeviation(InverseDeviationNumber(false, block, stream));
}
// For (1, 1) the search returns 4, which leads to 0x16D8830, the last vector of the first run.
constexpr std::size_t ResidualInverseDeviation(int block, int stream) {
  return StoredInverseDeviation(InverseDeviationNumber(true, block, stream));
}

// ---- Pinned positions: the offsets the generator, the validator and the networks
// all rely on; a change to any rule above moves one of them ----
static_assert(kConv1Shape.bytes() == 14809088 && kConv2Shape.bytes() == 1572864 &&
              kConv3Shape.bytes() == 786432 && kUp1Shape.bytes() == 393216 &&
              kUp2Shape.bytes() == 98304 && kResidualShape.bytes() == 49152 &&
              kHeadShape.bytes() == 5376);
static_assert(kConv2Kernel == 0xE1F800 && kConv3Kernel == 0xF9F800 && kUp1Kernel == 0x105F800 &&
              kUp2Kernel == 0x10BF800);
static_assert(ResidualKernel(6) == 0x10D7800 && ResidualKernel(7) == 0x10D7800 + 0xC000 &&
              ResidualKernel(131) == 0x16B3800);
// 23858432 is 0x16C0D00, the same position that the next assertion pins in hexadecimal as
// kVectorsBegin.
static_assert(kHeadKernel == 0x16BF800 && kConstantBytes == 23858432);
static_assert(kVectorsBegin == 0x16C0D00 && kConv1Norm.bias == 0x16C0D00 + 0x800 &&
              kConv1Norm.mean == 0x16C0D00 + 4 * 0x800);
static_assert(kConv2Norm.variance == 0x16C3500 && kConv2Norm.bias == 0x16C3500 + 0x400);
static_assert(kConv3Variance == 0x16C4900 && kFirstNormsBegin == 0x16C4D00);
// Ranks 0, 2 and 35 are pinned, so a changed issue order that moves one of these records is caught
// here. Within a record the vectors are 0x100 bytes apart, with gamma at +0x100 and mean at
// +0x300.
static_assert(FirstNormalisation(1, 1).bias == 0x16C4D00 && FirstNormalisation(1, 0).bias == 0x16C5500 &&
              FirstNormalisation(9, 3).bias == 0x16CD900 && FirstNormalisation(1, 1).variance == kNone &&
              FirstNormalisation(1, 1).gamma == 0x16C4E00 && FirstNormalisation(1, 1).mean == 0x16C5000);
// The two values for stream 3 also guard the gap: stream 2's last record starts at 0x16D4500 and
// ends at 0x16D4900, while stream 3 begins at 0x16D5900.
static_assert(kResidualNormsBegin == 0x16CDD00 && ResidualNormalisation(1, 0).bias == 0x16CDD00 &&
              ResidualNormalisation(1, 1).bias == 0x16D0100 &&
              ResidualNormalisation(1, 2).bias == 0x16D2500 &&
              ResidualNormalisation(9, 2).bias == 0x16D4500 &&
              ResidualNormalisation(9, 3).bias == 0x16D7900 &&
              ResidualNormalisation(1, 3).bias == 0x16D5900 && ResidualNormalisation(1, 3).variance == kNone);
static_assert(kConv3Norm.bias == 0x16D4900 && kConv3Norm.mean == 0x16D4900 + 0xC00 &&
              kStream3ResidualNormsBegin == 0x16D5900);
static_assert(kUp1Norm.variance == 0x16D7D00 && kUp1Norm.bias == kNone &&
              kUp1Norm.gamma == 0x16D7F00 && kUp1Norm.mean == 0x16D8300);
// 96256 bytes of vectors: 20480 for conv1, conv2 and conv3, 2 * 36864 for the block records and
// 2048 for up1.
static_assert(kPoolBegin == 0x16D8500 && kPoolBegin - kVectorsBegin == 96256);
static_assert(kMinusThreeSplat == 0x16D8510 && kMinusHalfSplat == 0x16D8520 &&
              kStoredInverseDeviationsHead == 0x16D8530 && kThreeSplat == 0x16D8930 &&
              kStoredInverseDeviationsTail == 0x16D8940 && kThreeSingle == 0x16DCD40 &&
              kThreeSingleZeroPad == 0x16DCD44);
static_assert(kUpFoldedBegin == 0x16DCD50 && UpFoldedScale(0) == 0x16DCD60 &&
              UpFoldedShift(0) == 0x16DCD70 && UpFoldedReserved(15) == 0x16DCD50 + 0x30 * 15 &&
              UpFoldedShift(15) == 0x16DCD70 + 0x30 * 15);
static_assert(kHalfSplat == 0x16DD050 && kOutputQSplat[0] == 0x16DD060 && kAbsMaskSplat == 0x16DD070 &&
              kTanhBoundSplat == 0x16DD080 && kMinusNineSplat == 0x16DD090 && kNineSplat == 0x16DD0A0 &&
              kTanhNumeratorSplats == 0x16DD0B0 && kTanhDenominatorSplats == 0x16DD120);
static_assert(kOutputPSplat[0] == 0x16DD160 && kOutputRSplat[0] == 0x16DD170 &&
              kOutputQSplat[1] == 0x16DD180 && kOutputPSplat[1] == 0x16DD190 &&
              kOutputRSplat[1] == 0x16DD050 && kOutputQSplat[2] == 0x16DD1A0 &&
              kOutputPSplat[2] == 0x16DD1B0 && kOutputRSplat[2] == 0x16DD1C0);
// 19664 bytes of pool: 72 * 256 for the inverse deviations, 768 for up2, 16 for the single three
// with its padding, and 28 splats of 16.
static_assert(kRegionBytes == 0x16DD1D0 && kRegionBytes - kPoolBegin == 19664);
static_assert(StoredInverseDeviation(1) == 0x16D8530 && StoredInverseDeviation(4) == 0x16D8830 &&
              StoredInverseDeviation(5) == 0x16D8940 && StoredInverseDeviation(68) == 0x16DC840 &&
              StoredInverseDeviation(72) == 0x16DCC40);
// Pins the numbering through its addresses, including both sides of the split between numbers 4
// and 5. A reordered schedule would otherwise pair blocks with the wrong vectors without changing
// any size.
static_assert(FirstInverseDeviation(1, 1) == 0x16D8530 && ResidualInverseDeviation(1, 1) == 0x16D8830 &&
              FirstInverseDeviation(2, 1) == 0x16D8940 && FirstInverseDeviation(9, 3) == 0x16DC840 &&
              ResidualInverseDeviation(9, 2) == 0x16DCC40);
// Together with number 72 for (9, 2) above, this fixes the order of the four residual entries of
// the last block.
static_assert(InverseDeviationNumber(true, 9, 1) == 69 && InverseDeviationNumber(true, 9, 0) == 70 &&
              InverseDeviationNumber(true, 9, 3) == 71);

}  // namespace velunor::cnn1_layout
