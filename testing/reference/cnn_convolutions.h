// The convolutions of CNN1 and CNN2 as shapes: the geometry of each of the 132 calls
// in issue order and where its kernel lies in the image. Shared by the reference and
// the benchmarks, so both count the same work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/cnn_block_schedule.h"
#include "weights/cnn_layout_rules.h"
#include "weights/image_regions.h"

namespace velunor::reference {

// A one-row convolution along frames: out[t][o] = sum over taps k and channels i of
// P[t*stride + k][i] * kernel[k][i][o], P being the input with dilation-1 zero frames
// between neighbours, padLeft zero frames before and padRight after.
struct ConvolutionShape {
  int inFrames, inChannels, taps, outChannels, outFrames, stride, padLeft, padRight, dilation;
};

constexpr ConvolutionShape StrideOne(int frames, int in, int out, int taps, int pad) {
  return {frames, in, taps, out, frames, 1, pad, pad, 1};
}
constexpr ConvolutionShape Halving(int frames, int in, int out) {
  return {frames, in, 3, out, frames / 2, 2, 0, 1, 1};
}
constexpr ConvolutionShape Doubling(int frames, int in, int out) {
  return {frames, in, 3, out, 2 * frames, 1, 2, 1, 2};
}

// Multiply-adds that meet real input frames (neither padding nor the zeros of an input
// dilation): an up-convolution counts one or two taps per output frame, not three.
inline std::int64_t RealMultiplyAdds(const ConvolutionShape& s) {
  std::int64_t taps = 0;
  const int dilatedLast = (s.inFrames - 1) * s.dilation;
  for (int t = 0; t < s.outFrames; ++t)
    for (int k = 0; k < s.taps; ++k) {
      const int u = t * s.stride + k - s.padLeft;
      if (u >= 0 && u <= dilatedLast && u % s.dilation == 0) ++taps;
    }
  return taps * s.inChannels * s.outChannels;
}

// The sizes in which the two networks differ.
struct Sizes {
  int frames, inChannels, conv1Channels, conv2Channels, width, up1Channels, up2Channels,
      outChannels;
};
inline constexpr Sizes kCnn1Sizes{1000, 1033, 512, 256, 64, 128, 64, 3};
inline constexpr Sizes kCnn2Sizes{800, 1036, 1024, 1024, 256, 512, 256, 71};

// Where a network's kernels lie: its region and the kernel offsets in it.
struct KernelPlaces {
  const image::Region& region;
  const cnn_layout_rules::ConstantTensors& kernels;
  std::size_t (*residualKernel)(int buffer);
};
inline constexpr KernelPlaces kCnn1Kernels{image::kCnn1, cnn1_layout::kKernels,
                                           cnn1_layout::residualKernel};
inline constexpr KernelPlaces kCnn2Kernels{image::kCnn2, cnn2_layout::kKernels,
                                           cnn2_layout::residualKernel};

struct NetworkConvolution {
  ConvolutionShape shape;
  std::size_t kernelImageOffset;  // from the image base
};

// The 132 convolutions of a network in issue order.
inline std::vector<NetworkConvolution> NetworkConvolutions(const Sizes& z, const KernelPlaces& k) {
  const int T = z.frames / 4;
  std::vector<NetworkConvolution> calls;
  auto add = [&](ConvolutionShape s, std::size_t offset) {
    calls.push_back({s, k.region.imageOffset + offset});
  };
  add(StrideOne(z.frames, z.inChannels, z.conv1Channels, 7, 3), k.kernels.conv1);
  add(Halving(z.frames, z.conv1Channels, z.conv2Channels), k.kernels.conv2);
  add(Halving(z.frames / 2, z.conv2Channels, 4 * z.width), k.kernels.conv3);
  for (const cnn_schedule::BlockConvolution& b : cnn_schedule::kIssueOrder)
    add(StrideOne(T, z.width, z.width, 3, 1), k.residualKernel(b.buffer));
  add(Doubling(T, 4 * z.width, z.up1Channels), k.kernels.up1);
  add(Doubling(2 * T, z.up1Channels, z.up2Channels), k.kernels.up2);
  add(StrideOne(z.frames, z.up2Channels, z.outChannels, 7, 3), k.kernels.head);
  return calls;
}

inline std::vector<NetworkConvolution> Cnn1Convolutions() { return NetworkConvolutions(kCnn1Sizes, kCnn1Kernels); }
inline std::vector<NetworkConvolution> Cnn2Convolutions() { return NetworkConvolutions(kCnn2Sizes, kCnn2Kernels); }

}  // namespace velunor::reference
