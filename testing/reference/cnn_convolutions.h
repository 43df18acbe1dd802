// The convolutions of CNN1 and CNN2 as shapes: the geometry of each of the 132 calls
// in issue order and where its kernel lies in the image, read from the networks'
// descriptions. Shared by the reference and the benchmarks, so both count the same work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphs/cnn_convolution.h"
#include "graphs/cnn_network.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::reference {

using cnn::ConvolutionShape;

// Multiply-adds that meet real input frames (neither padding nor the zeros of an input
// dilation): an up-convolution counts one or two taps per output frame, not three.
inline std::int64_t RealMultiplyAdds(const ConvolutionShape& s) {
  std::int64_t taps = 0;
  const std::int64_t dilatedLast = (s.inputFrames - 1) * s.inputDilation;
  for (std::int64_t t = 0; t < s.outputFrames(); ++t)
    for (std::int64_t k = 0; k < s.taps; ++k) {
      const std::int64_t u = t * s.stride + k - s.paddingLeft;
      if (u >= 0 && u <= dilatedLast && u % s.inputDilation == 0) ++taps;
    }
  return taps * s.inputChannels * s.outputChannels;
}

struct NetworkConvolution {
  ConvolutionShape shape;
  std::size_t kernelImageOffset;  // from the image base
};

// The 132 convolutions of a network in issue order.
inline std::vector<NetworkConvolution> NetworkConvolutions(const cnn::CnnNetwork& n) {
  std::vector<NetworkConvolution> calls;
  auto add = [&](const ConvolutionShape& s, std::size_t offset) {
    calls.push_back({s, n.region.imageOffset + offset});
  };
  add(n.shapes.conv1, n.kernels.conv1);
  add(n.shapes.conv2, n.kernels.conv2);
  add(n.shapes.conv3, n.kernels.conv3);
  for (const cnn_schedule::BlockConvolution& b : cnn_schedule::kIssueOrder) add(n.shapes.block, n.residualKernel(b.buffer));
  add(n.shapes.up1, n.kernels.up1);
  add(n.shapes.up2, n.kernels.up2);
  add(n.shapes.head, n.kernels.head);
  return calls;
}

inline std::vector<NetworkConvolution> Cnn1Convolutions() { return NetworkConvolutions(cnn::kCnn1Network); }
inline std::vector<NetworkConvolution> Cnn2Convolutions() { return NetworkConvolutions(cnn::kCnn2Network); }

}  // namespace velunor::reference
