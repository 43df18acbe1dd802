// The placement rules CNN1's and CNN2's regions have in common; each layout header
// applies them to its own shapes and widths and pins the results with its offsets.
//   - Constant tensors: the kernels in ascending constant-buffer index, each right
//     behind the one before: conv1, conv2, conv3, up1, up2, the 126 residual kernels
//     of buffers 6..131, the head.
//   - Stem normalisations: conv1's and conv2's records (variance, bias, gamma, beta,
//     mean), then conv3's variance alone; its other vectors come later.
//   - Residual normalisations: records of edge bias, gamma, beta, mean, stream by
//     stream and block by block, with conv3's remaining vectors between streams 2 and 3.
#pragma once

#include <cstddef>

#include "weights/cnn_block_schedule.h"
#include "weights/layout_types.h"

namespace velunor::cnn_layout_rules {

struct KernelShapes {
  image::TensorShape conv1, conv2, conv3, up1, up2, residual, head;
};

// Region offsets of the kernels; `bytes` is the end of the constant tensors.
struct ConstantTensors {
  std::size_t conv1, conv2, conv3, up1, up2, residuals, head, bytes;
};

// Kernel of constant buffer 6..131, residual kernels starting at `residuals`.
constexpr std::size_t ResidualKernel(std::size_t residuals, const image::TensorShape& shape, int buffer) {
  return residuals + static_cast<std::size_t>(buffer - cnn_schedule::kFirstKernelBuffer) * shape.bytes();
}

constexpr ConstantTensors PlaceConstantTensors(const KernelShapes& s) {
  ConstantTensors t{};
  t.conv1 = 0;
  t.conv2 = t.conv1 + s.conv1.bytes();
  t.conv3 = t.conv2 + s.conv2.bytes();
  t.up1 = t.conv3 + s.conv3.bytes();
  t.up2 = t.up1 + s.up1.bytes();
  t.residuals = t.up2 + s.up2.bytes();
  t.head = ResidualKernel(t.residuals, s.residual, cnn_schedule::kLastKernelBuffer + 1);
  t.bytes = t.head + s.head.bytes();
  return t;
}

struct StemNormalisations {
  image::NormRecord conv1, conv2;
  std::size_t conv3Variance, end;
};

constexpr StemNormalisations PlaceStemNormalisations(std::size_t begin, std::size_t conv1Channels,
                                                std::size_t conv2Channels, std::size_t conv3Channels) {
  StemNormalisations n{};
  n.conv1 = image::ConsecutiveRecord(begin, conv1Channels, true, true);
  n.conv2 = image::ConsecutiveRecord(n.conv1.variance + image::RecordBytes(conv1Channels, true, true),
                                     conv2Channels, true, true);
  n.conv3Variance = n.conv2.variance + image::RecordBytes(conv2Channels, true, true);
  n.end = n.conv3Variance + image::VectorBytes(conv3Channels);
  return n;
}

struct ResidualNormalisations {
  std::size_t streamWidth;
  std::size_t begin;          // stream 0, block 1
  std::size_t recordBytes;    // one (block, stream) record
  std::size_t conv3Rest;      // conv3's bias, gamma, beta, mean
  std::size_t stream3Begin;   // stream 3, block 1
  std::size_t end;

  // The record of (block, stream), without a variance.
  constexpr image::NormRecord record(int block, int stream) const {
    const std::size_t index = static_cast<std::size_t>(block - 1);
    const std::size_t first =
        stream < 3 ? begin + recordBytes * (cnn_schedule::kBlocks * static_cast<std::size_t>(stream) + index)
                   : stream3Begin + recordBytes * index;
    return image::ConsecutiveRecord(first, streamWidth, false, true);
  }
};

constexpr ResidualNormalisations PlaceResidualNormalisations(std::size_t begin, std::size_t streamWidth,
                                                        std::size_t conv3Channels) {
  ResidualNormalisations n{};
  n.streamWidth = streamWidth;
  n.begin = begin;
  n.recordBytes = image::RecordBytes(streamWidth, false, true);
  n.conv3Rest = begin + 3 * cnn_schedule::kBlocks * n.recordBytes;
  n.stream3Begin = n.conv3Rest + image::RecordBytes(conv3Channels, false, true);
  n.end = n.stream3Begin + cnn_schedule::kBlocks * n.recordBytes;
  return n;
}

// conv3's record: its variance in the stem stretch, the rest between streams 2 and 3.
constexpr image::NormRecord Conv3Normalisation(const StemNormalisations& stem,
                                               const ResidualNormalisations& residual,
                                               std::size_t conv3Channels) {
  image::NormRecord record = image::ConsecutiveRecord(residual.conv3Rest, conv3Channels, false, true);
  record.variance = stem.conv3Variance;
  return record;
}

}  // namespace velunor::cnn_layout_rules
