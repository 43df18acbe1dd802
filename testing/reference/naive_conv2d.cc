#include "testing/reference/naive_conv2d.h"

#include <cmath>

namespace velunor::reference {

std::int64_t ConvOutputExtent(std::int64_t input, std::int64_t inputDilation,
                              std::int64_t paddingBefore, std::int64_t paddingAfter,
                              std::int64_t taps, std::int64_t kernelDilation,
                              std::int64_t stride) {
  const std::int64_t dilatedInput = (input - 1) * inputDilation + 1;
  const std::int64_t dilatedKernel = (taps - 1) * kernelDilation + 1;
  return (paddingBefore + dilatedInput + paddingAfter - dilatedKernel) / stride + 1;
}

Conv2dShape OneRowConvolution(std::int64_t frames, std::int64_t in, std::int64_t out,
                              std::int64_t taps, std::int64_t stride, std::int64_t padLeft,
                              std::int64_t padRight, std::int64_t inputDilation) {
  const std::int64_t outFrames =
      ConvOutputExtent(frames, inputDilation, padLeft, padRight, taps, 1, stride);
  return {1, 1, frames, in, 1, taps, in, out, 1, outFrames, stride, stride, 0, 0,
          padLeft, padRight, inputDilation, inputDilation, 1, 1};
}

namespace {

// The input index that position u of the dilated, padded axis holds, or -1 for a
// padding or dilation zero.
std::int64_t SourceIndex(std::int64_t u, std::int64_t paddingBefore, std::int64_t dilation,
                         std::int64_t extent) {
  const std::int64_t v = u - paddingBefore;
  if (v < 0 || v % dilation != 0 || v / dilation >= extent) return -1;
  return v / dilation;
}

}  // namespace

ReferenceSum NaiveConv2dElement(const Conv2dShape& s, const float* input, const float* kernel,
                                std::int64_t b, std::int64_t row, std::int64_t col,
                                std::int64_t filter) {
  ReferenceSum sum{0.0, 0.0};
  for (std::int64_t kr = 0; kr < s.kernelRows; ++kr) {
    const std::int64_t r = SourceIndex(row * s.rowStride + kr * s.kernelRowDilation,
                                       s.paddingTop, s.inputRowDilation, s.inputRows);
    if (r < 0) continue;
    for (std::int64_t kc = 0; kc < s.kernelCols; ++kc) {
      const std::int64_t c = SourceIndex(col * s.colStride + kc * s.kernelColDilation,
                                         s.paddingLeft, s.inputColDilation, s.inputCols);
      if (c < 0) continue;
      for (std::int64_t i = 0; i < s.channels; ++i) {
        const double x = input[((b * s.inputRows + r) * s.inputCols + c) * s.channels + i];
        const double w = kernel[((kr * s.kernelCols + kc) * s.kernelChannels + i) * s.filters + filter];
        sum.value += x * w;
        sum.magnitude += std::fabs(x * w);
      }
    }
  }
  return sum;
}

}  // namespace velunor::reference
