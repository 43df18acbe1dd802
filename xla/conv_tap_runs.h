// A convolution as a sum of one product per kernel tap. Within one output row, the
// outputs that a tap reaches through real input elements (not padding, not a zero
// that input dilation inserts) are evenly spaced, and so are the input columns they
// read: a strided view of the input row, multiplied by the tap's slice of the kernel
// straight from where both lie, with no patch matrix.
#pragma once

#include <cstdint>

namespace xla {

struct ConvGeometry {
  std::int64_t batch, inputRows, inputCols, channels, kernelRows, kernelCols, filters, outputRows,
      outputCols, rowStride, colStride, paddingTop, paddingLeft, inputRowDilation, inputColDilation,
      kernelRowDilation, kernelColDilation;
};

// The input row that output row oy reads through kernel row ky; false when that is
// padding or an inserted zero.
bool InputRowOf(const ConvGeometry& geometry, std::int64_t oy, std::int64_t ky, std::int64_t* iy);

// Outputs firstOutput, firstOutput + outputStep, ... (count of them) read input
// columns firstInput, firstInput + inputStep, ...
struct TapRun {
  std::int64_t firstOutput, outputStep, count, firstInput, inputStep;
};

// The outputs in [first, last) of a row that kernel column kx reaches; false when
// there are none.
bool TapRunWithin(const ConvGeometry& geometry, std::int64_t kx, std::int64_t first, std::int64_t last,
                  TapRun* run);

}  // namespace xla
