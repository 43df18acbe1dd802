// One convolution of a convolutional network: a sequence tensor [frames][channels]
// convolved along its frames. Every call of the networks has batch 1, one row, top
// and bottom padding 0 and kernel dilation 1; the row stride and row input dilation
// equal the frame ones.
#pragma once

#include <array>
#include <cstdint>

#include "xla/executable_run_options.h"
#include "xla/runtime_conv2d.h"

namespace velunor::cnn {

struct ConvolutionShape {
  std::int64_t inputFrames, inputChannels, taps, outputChannels;
  std::int64_t stride, paddingLeft, paddingRight, inputDilation;

  constexpr std::int64_t outputFrames() const {
    return (paddingLeft + (inputFrames - 1) * inputDilation + 1 + paddingRight - taps) / stride + 1;
  }
};

// The four geometries that occur.
constexpr ConvolutionShape SevenTapSame(std::int64_t frames, std::int64_t in, std::int64_t out) {
  return {frames, in, 7, out, 1, 3, 3, 1};
}
constexpr ConvolutionShape Halving(std::int64_t frames, std::int64_t in, std::int64_t out) {
  return {frames, in, 3, out, 2, 0, 1, 1};
}
constexpr ConvolutionShape ThreeTapSame(std::int64_t frames, std::int64_t in, std::int64_t out) {
  return {frames, in, 3, out, 1, 1, 1, 1};
}
constexpr ConvolutionShape Doubling(std::int64_t frames, std::int64_t in, std::int64_t out) {
  return {frames, in, 3, out, 1, 2, 1, 2};
}

static_assert(Halving(1000, 1, 1).outputFrames() == 500);
static_assert(Doubling(250, 1, 1).outputFrames() == 500);
static_assert(SevenTapSame(1000, 1, 1).outputFrames() == 1000);
static_assert(ThreeTapSame(250, 1, 1).outputFrames() == 250);

// The 20 shape values of runtime_conv2d, in its argument order.
using ShapeValues = std::array<std::int64_t, 20>;

constexpr ShapeValues ShapeValuesOf(const ConvolutionShape& shape) {
  return {1, 1, shape.inputFrames, shape.inputChannels,
          1, shape.taps, shape.inputChannels, shape.outputChannels,
          1, shape.outputFrames(),
          shape.stride, shape.stride,
          0, 0, shape.paddingLeft, shape.paddingRight,
          shape.inputDilation, shape.inputDilation,
          1, 1};
}

// The seven convolution kinds of a network, from its sizes.
template <typename Network>
struct ConvolutionShapes {
  static constexpr std::int64_t kFrames = Network::kInputFrames;
  static constexpr std::int64_t kWidth = Network::kStreamWidth;
  static constexpr ConvolutionShape kConv1 = SevenTapSame(kFrames, Network::kInputChannels, Network::kConv1Channels);
  static constexpr ConvolutionShape kConv2 = Halving(kFrames, Network::kConv1Channels, Network::kConv2Channels);
  static constexpr ConvolutionShape kConv3 = Halving(kFrames / 2, Network::kConv2Channels, 4 * kWidth);
  static constexpr ConvolutionShape kBlock = ThreeTapSame(kFrames / 4, kWidth, kWidth);
  static constexpr ConvolutionShape kUp1 = Doubling(kFrames / 4, 4 * kWidth, Network::kUp1Channels);
  static constexpr ConvolutionShape kUp2 = Doubling(kFrames / 2, Network::kUp1Channels, kWidth);
  static constexpr ConvolutionShape kHead = SevenTapSame(kFrames, kWidth, Network::kOutputChannels);
};

inline void Convolve(const xla::ExecutableRunOptions* run_options, float* out, const float* input,
                     const float* kernel, const ConvolutionShape& shape) {
  const ShapeValues v = ShapeValuesOf(shape);
  runtime_conv2d(run_options, out, input, kernel, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                 v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]);
}

}  // namespace velunor::cnn
