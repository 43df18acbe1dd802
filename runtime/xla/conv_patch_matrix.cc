/*
 * Lays out the input of a one-row convolution as a dense matrix, filled in parallel on the
 * device's pool. A PatchSelection names the output columns and kernel taps to gather: AllPatches
 * takes them all, while a narrower selection yields fewer or shorter rows.
 */
#include "runtime/xla/conv_patch_matrix.h"

#include <cstring>

namespace xla {

bool IsSingleRow(const ConvGeometry& g) {
  // A nonzero paddingTop would make the only output row read padding instead of the image row.
  return g.inputRows == 1 && g.kernelRows == 1 && g.outputRows == 1 && g.paddingTop == 0;
}

PatchSelection AllPatches(const ConvGeometry& g) {
  PatchSelection selection{0, 1, g.outputCols, {}};
  for (std::int64_t tap = 0; tap < g.kernelCols; ++tap) selection.taps.push_back(tap);
  return selection;
}

PatchMatrix::PatchMatrix(const Eigen::ThreadPoolDevice& device, const ConvGeometry& g,
                         const PatchSelection& selection, const float* input)
    : device_(device), data_(nullptr) {
  const Eigen::Index rows = g.batch * selection.count;
  const Eigen::Index tapFloats = g.channels;
  const Eigen::Index rowFloats = static_cast<Eigen::Index>(selection.taps.size()) * tapFloats;
  data_ = static_cast<float*>(
      device_.allocate(sizeof(float) * static_cast<std::size_t>(rows * rowFloats)));
  float* const matrix = data_;
  const std::size_t tapBytes = sizeof(float) * static_cast<std::size_t>(tapFloats);
  const std::int64_t dilatedExtent = (g.inputCols - 1) * g.inputColDilation + 1;
  const std::int64_t* const taps = selection.taps.data();
  const std::size_t tapCount = selection.taps.size();

  auto fill = [=](Eigen::Index first, Eigen::Index last) {
    for (Eigen::Index row = first; row < last; ++row) {
      const std::int64_t b = row / selection.count;
      const std::int64_t t = selection.firstCol + (row % selection.count) * selection.colStep;
      const float* image = input + b * g.inputCols * tapFloats;
      float* destination = matrix + row * rowFloats;
      for (std::size_t i = 0; i < tapCount; ++i, destination += tapFloats) {
        // u is a position in the padded, dilated input. With 3 input columns and inputColDilation
        // 2, dilatedExtent is 5: u = 4 copies column 2, u = 3 falls on an inserted zero, and u =
        // -1 lies in the left padding. The range test is needed as well as the remainder, since
        // without dilation every remainder is 0.
        const std::int64_t u = t * g.colStride + taps[i] * g.kernelColDilation - g.paddingLeft;
        if (u >= 0 && u < dilatedExtent && u % g.inputColDilation == 0)
          std::memcpy(destination, image + (u / g.inputColDilation) * tapFloats, tapBytes);
        else
          std::memset(destination, 0, tapBytes);
      }
    }
  };
  const double rowBytes = static_cast<double>(sizeof(float) * rowFloats);
  device_.parallelFor(rows, Eigen::TensorOpCost(rowBytes, rowBytes, 0.0), fill);
}

PatchMatrix::~PatchMatrix() { device_.deallocate(data_); }

}  // namespace xla
