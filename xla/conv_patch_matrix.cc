/*
 * Expands a one-row convolution into the matrix of a dense product by copying the input frames
 * that each output column sees. A PatchSelection picks the columns and taps, and FillPatchRows
 * derives everything from the row number, so disjoint row ranges can be filled independently.
 */
#include "xla/conv_patch_matrix.h"

#include <cstring>

namespace xla {

bool IsSingleRow(const ConvGeometry& g) {
  return g.inputRows == 1 && g.kernelRows == 1 && g.outputRows == 1 && g.paddingTop == 0;
}

PatchSelection AllPatches(const ConvGeometry& g) {
  PatchSelection selection{0, 1, g.outputCols, {}};
  for (std::int64_t tap = 0; tap < g.kernelCols; ++tap) selection.taps.push_back(tap);
  return selection;
}

void FillPatchRows(const ConvGeometry& g, const PatchSelection& selection, const float* input,
                   float* matrix, std::int64_t first, std::int64_t last) {
  const std::int64_t tapFloats = g.channels;
  const std::int64_t rowFloats = static_cast<std::int64_t>(selection.taps.size()) * tapFloats;
  const std::size_t tapBytes = sizeof(float) * static_cast<std::size_t>(tapFloats);
  const std::int64_t dilatedExtent = (g.inputCols - 1) * g.inputColDilation + 1;
  for (std::int64_t row = first; row < last; ++row) {
    const std::int64_t b = row / selection.count;
    const std::int64_t t = selection.firstCol + (row % selection.count) * selection.colStep;
    const float* image = input + b * g.inputCols * tapFloats;
    float* destination = matrix + row * rowFloats;
    for (const std::int64_t tap : selection.taps) {
      // Position in the dilated, padded row. With dilation 2, 3 input columns (extent 5), left
      // padding 1 and stride 1, t = 0 gives u = -1, 0, 1: zeros, column 0, zeros. The sign test is
      // needed besides the remainder test, since -2 % 2 is also 0.
      const std::int64_t u = t * g.colStride + tap * g.kernelColDilation - g.paddingLeft;
      if (u >= 0 && u < dilatedExtent && u % g.inputColDilation == 0)
        std::memcpy(destination, image + (u / g.inputColDilation) * tapFloats, tapBytes);
      else
        std::memset(destination, 0, tapBytes);
      destination += tapFloats;
    }
  }
}

}  // namespace xla
