// One convolution of a convolutional network: a sequence tensor [frames][channels]
// convolved along its frames, and the one place that hands such a convolution to
// runtime_conv2d. Every call of the networks has batch 1, one row, top and bottom
// padding 0 and kernel dilation 1; the row stride and row input dilation equal the
// frame ones (with one row they have no effect).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphs/cnn_sizes.h"
#include "xla/executable_run_options.h"

namespace velunor::cnn {

struct ConvolutionShape {
  std::int64_t inputFrames, inputChannels, taps, outputChannels;
  std::int64_t stride, paddingLeft, paddingRight, inputDilation;

  constexpr std::int64_t outputFrames() const {
    return (paddingLeft + (inputFrames - 1) * inputDilation + 1 + paddingRight - taps) / stride + 1;
  }
  constexpr std::int64_t inputFloats() const { return inputFrames * inputChannels; }
  constexpr std::int64_t kernelFloats() const { return taps * inputChannels * outputChannels; }
  constexpr std::int64_t outputFloats() const { return outputFrames() * outputChannels; }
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

// runtime_conv2d with the shape values in its argument order; the one call of it that
// spells out all twenty.
void CallConv2d(const xla::ExecutableRunOptions* run_options, float* out, const float* input,
                const float* kernel, const ShapeValues& values);

inline void Convolve(const xla::ExecutableRunOptions* run_options, float* out, const float* input,
                     const float* kernel, const ConvolutionShape& shape) {
  CallConv2d(run_options, out, input, kernel, ShapeValuesOf(shape));
}

// The seven convolution kinds of a network, from its sizes.
struct NetworkShapes {
  ConvolutionShape conv1, conv2, conv3, block, up1, up2, head;
};

constexpr NetworkShapes ShapesOf(const CnnSizes& z) {
  const auto n = [](std::size_t value) { return static_cast<std::int64_t>(value); };
  const std::int64_t frames = n(z.frames), streamFrames = n(z.streamFrames());
  return {SevenTapSame(frames, n(z.inputChannels), n(z.conv1Channels)),
          Halving(frames, n(z.conv1Channels), n(z.conv2Channels)),
          Halving(frames / 2, n(z.conv2Channels), n(z.conv3Channels)),
          ThreeTapSame(streamFrames, n(z.streamWidth), n(z.streamWidth)),
          Doubling(streamFrames, n(z.conv3Channels), n(z.up1Channels)),
          Doubling(2 * streamFrames, n(z.up1Channels), n(z.up2Channels)),
          SevenTapSame(frames, n(z.up2Channels), n(z.outputChannels))};
}

// The working memory of runtime_conv2d for the largest of a network's convolutions.
std::size_t ConvolutionWorkspaceFloats(const NetworkShapes& shapes);

}  // namespace velunor::cnn
