// One convolution of a convolutional network: a sequence tensor [frames][channels]
// convolved along its frames. Every call of the networks has batch 1, one row, top
// and bottom padding 0 and kernel dilation 1; the row stride and row input dilation
// equal the frame ones.
#pragma once

#include <cstdint>

#include "runtime/xla/executable_run_options.h"
#include "runtime/xla/runtime_conv2d.h"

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

inline void Convolve(const xla::ExecutableRunOptions* run_options, float* out, const float* input,
                     const float* kernel, const ConvolutionShape& shape) {
  runtime_conv2d(run_options, out, input, kernel,
                 1, 1, shape.inputFrames, shape.inputChannels,
                 1, shape.taps, shape.inputChannels, shape.outputChannels,
                 1, shape.outputFrames(),
                 shape.stride, shape.stride,
                 0, 0, shape.paddingLeft, shape.paddingRight,
                 shape.inputDilation, shape.inputDilation,
                 1, 1);
}

}  // namespace velunor::cnn
