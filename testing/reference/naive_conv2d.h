// The convolution of runtime_conv2d, one output element at a time in double
// precision, written from its definition: the input dilated (d - 1 zeros between
// neighbours), padded with zeros, and read through the kernel's dilated taps at the
// window's strided position.
#pragma once

#include <cstdint>

#include "graphs/cnn_convolution.h"
#include "testing/reference/naive_matmul.h"

namespace velunor::reference {

// The 20 shape values of runtime_conv2d, in its argument order.
struct Conv2dShape {
  std::int64_t batch, inputRows, inputCols, channels;
  std::int64_t kernelRows, kernelCols, kernelChannels, filters;
  std::int64_t outputRows, outputCols, rowStride, colStride;
  std::int64_t paddingTop, paddingBottom, paddingLeft, paddingRight;
  std::int64_t inputRowDilation, inputColDilation, kernelRowDilation, kernelColDilation;

  std::int64_t inputSize() const { return batch * inputRows * inputCols * channels; }
  std::int64_t kernelSize() const { return kernelRows * kernelCols * kernelChannels * filters; }
  std::int64_t outputSize() const { return batch * outputRows * outputCols * filters; }
  // In runtime_conv2d's argument order.
  cnn::ShapeValues values() const {
    return {batch,       inputRows,   inputCols,        channels,         kernelRows,       kernelCols,        kernelChannels,
            filters,     outputRows,  outputCols,       rowStride,        colStride,        paddingTop,        paddingBottom,
            paddingLeft, paddingRight, inputRowDilation, inputColDilation, kernelRowDilation, kernelColDilation};
  }
};

// The output extent along one axis that the padding, dilations and stride allow.
std::int64_t ConvOutputExtent(std::int64_t input, std::int64_t inputDilation,
                              std::int64_t paddingBefore, std::int64_t paddingAfter,
                              std::int64_t taps, std::int64_t kernelDilation,
                              std::int64_t stride);

// A one-row convolution along frames as the networks use it.
Conv2dShape OneRowConvolution(const cnn::ConvolutionShape& shape);

ReferenceSum NaiveConv2dElement(const Conv2dShape& shape, const float* input,
                                const float* kernel, std::int64_t b, std::int64_t row,
                                std::int64_t col, std::int64_t filter);

}  // namespace velunor::reference
