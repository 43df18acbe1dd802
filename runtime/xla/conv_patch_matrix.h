// The patch matrix of a convolution whose image and kernel have one row: row p of
// the matrix is the receptive field of output column p (batch-major), the kernel's
// taps one after another, each tap the channels of one input column or zeros where
// the tap meets padding or an inserted dilation zero. Built on the pool, into
// memory from the device's allocator, for a dense product with the kernel.
#pragma once

#include <cstdint>

#include <unsupported/Eigen/CXX11/Tensor>

namespace xla {

struct ConvGeometry {
  std::int64_t batch, inputRows, inputCols, channels, kernelRows, kernelCols, outputRows,
      outputCols, rowStride, colStride, paddingTop, paddingLeft, inputRowDilation,
      inputColDilation, kernelRowDilation, kernelColDilation;
};

// Image, kernel and output of one row, the output row reading the image row.
bool IsSingleRow(const ConvGeometry& geometry);

class PatchMatrix {
 public:
  PatchMatrix(const Eigen::ThreadPoolDevice& device, const ConvGeometry& geometry,
              const float* input);
  ~PatchMatrix();
  PatchMatrix(const PatchMatrix&) = delete;
  PatchMatrix& operator=(const PatchMatrix&) = delete;

  // batch * outputCols rows of kernelCols * channels floats.
  const float* data() const { return data_; }

 private:
  const Eigen::ThreadPoolDevice& device_;
  float* data_;
};

}  // namespace xla
