/*
 * Computes convolution elements by going from an output position back to the inputs under its
 * window, and derives the output extent from the shape. Taps that fall on padding or dilation
 * zeros add nothing and are skipped.
 */
#include "testing/reference/naive_conv2d.h"

#include <cmath>

namespace velunor::reference {

std::int64_t ConvOutputExtent(std::int64_t input, std::int64_t inputDilation,
                              std::int64_t paddingBefore, std::int64_t paddingAfter,
                              std::int64_t taps, std::int64_t kernelDilation,
                              std::int64_t stride) {
  // For example, 4 inputs at dilation 2 span 7 positions; with padding 1 and 1, 3 undilated taps
  // and stride 2 the result is (1 + 7 + 1 - 3) / 2 + 1 = 4.
  const std::int64_t dilatedInput = (input - 1) * inputDilation + 1;
  const std::int64_t dilatedKernel = (taps - 1) * kernelDilation + 1;
  return (paddingBefore + dilatedInput + paddingAfter - dilatedKernel) / stride + 1;
}

Conv2dShape OneRowConvolution(const cnn::ConvolutionShape& shape) {
  // The copy is positional, so the values must come in Conv2dShape's field order.
  const cnn::ShapeValues v = cnn::ShapeValuesOf(shape);
  Conv2dShape s{v[0],  v[1],  v[2],  v[3],  v[4],  v[5],  v[6],  v[7],  v[8],  v[9],
                v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]};
  // The networks' own output frame count must be the one the general rule gives.
  s.outputCols = ConvOutputExtent(s.inputCols, s.inputColDilation, s.paddingLeft, s.paddingRight, s.kernelCols,
                                  s.kernelColDilation, s.colStride);
  return s;
}

namespace {

// The input index that position u of the dilated, padded axis holds, or -1 for a
// padding or dilation zero.
std::int64_t SourceIndex(std::int64_t u, std::int64_t paddingBefore, std::int64_t dilation,
                         std::int64_t extent) {
  // With padding 1 and dilation 2, u = 1 maps to input 0 and u = 3 to input 1, while u = 0
  // (padding) and u = 2 (dilation) give -1.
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
        // The index strides by kernelChannels while i runs over channels, so the two must be
        // equal.
        const double w = kernel[((kr * s.kernelCols + kc) * s.kernelChannels + i) * s.filters + filter];
        sum.value += x * w;
        // Unlike value, magnitude cannot shrink when terms cancel, so it gives a scale for the
        // rounding error to expect.
        sum.magnitude += std::fabs(x * w);
      }
    }
  }
  return sum;
}

}  // namespace velunor::reference
