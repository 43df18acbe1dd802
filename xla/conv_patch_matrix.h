// The patch matrix of a convolution whose image and kernel have one row: row p of
// the matrix is the receptive field of one output column (batch-major), the chosen
// kernel taps one after another, each tap the channels of one input column or zeros
// where the tap meets padding or an inserted dilation zero, for a dense product with
// the kernel. Filled a range of rows at a time, by the worker that multiplies them.
#pragma once

#include <cstdint>
#include <vector>

namespace xla {

struct ConvGeometry {
  std::int64_t batch, inputRows, inputCols, channels, kernelRows, kernelCols, outputRows,
      outputCols, rowStride, colStride, paddingTop, paddingLeft, inputRowDilation,
      inputColDilation, kernelRowDilation, kernelColDilation;
};

// Image, kernel and output of one row, the output row reading the image row.
bool IsSingleRow(const ConvGeometry& geometry);

// Which output columns get a row (first, first + step, ... count of them, per batch
// entry) and which kernel taps each row holds.
struct PatchSelection {
  std::int64_t firstCol, colStep, count;
  std::vector<std::int64_t> taps;
};

// Every output column with every tap: the whole convolution as one product.
PatchSelection AllPatches(const ConvGeometry& geometry);

// Writes rows [first, last) of the patch matrix into matrix, which holds
// batch * selection.count rows of taps.size() * channels floats.
void FillPatchRows(const ConvGeometry& geometry, const PatchSelection& selection,
                   const float* input, float* matrix, std::int64_t first, std::int64_t last);

}  // namespace xla
