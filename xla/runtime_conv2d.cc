#include "xla/runtime_conv2d.h"

// With the sanitizers, GCC 12 flags a subscript in Eigen's contraction set-up (the
// position of a non-contracted axis) on a path that never runs.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "xla/contraction_kernel.h"
#include <cstring>
#include <vector>

#include "xla/conv_patch_matrix.h"
#include "xla/conv_phase_split.h"
#include "xla/lightweight_check.h"
#include "xla/row_tiles.h"
#include "xla/work_sized_device.h"

namespace {

constexpr const char kCheckPosition[] = "tensorflow/compiler/xla/service/cpu/runtime_conv2d.cc:38";

using Index = Eigen::Index;
template <int Rank>
using ConstRowMajor = Eigen::TensorMap<Eigen::Tensor<const float, Rank, Eigen::RowMajor, Index>>;
template <int Rank>
using RowMajor = Eigen::TensorMap<Eigen::Tensor<float, Rank, Eigen::RowMajor, Index>>;

const Eigen::array<Eigen::IndexPair<Index>, 1> kPatchByKernel{Eigen::IndexPair<Index>(1, 0)};

// Working memory from the device's allocator, released on every path out.
class DeviceFloats {
 public:
  DeviceFloats(const Eigen::ThreadPoolDevice& device, Index count)
      : device_(device),
        data_(static_cast<float*>(device.allocate(sizeof(float) * static_cast<std::size_t>(count)))) {}
  ~DeviceFloats() { device_.deallocate(data_); }
  DeviceFloats(const DeviceFloats&) = delete;
  DeviceFloats& operator=(const DeviceFloats&) = delete;
  float* data() const { return data_; }

 private:
  const Eigen::ThreadPoolDevice& device_;
  float* data_;
};

// The product of a selection's patch rows with its kernel taps. Where the rows
// are not out's rows (a phase of an up-convolution) the result rows are then
// copied to their columns of out. A kernel small enough for row tiles has each
// tile fill, multiply and copy its own rows on one worker; a larger one goes to
// Eigen's pooled contraction, which shares the packed kernel between threads.
void ConvolveSelection(const Eigen::ThreadPoolDevice& pool, const xla::ConvGeometry& g,
                       const xla::PatchSelection& selection, const float* input,
                       const float* kernel, Index filters, float* out) {
  const Index rows = g.batch * selection.count;
  const Index taps = static_cast<Index>(selection.taps.size());
  const Index tapFloats = g.channels * filters;
  const Index depth = taps * g.channels;

  // The live taps' slices of the kernel, in place when they are adjacent.
  bool adjacent = true;
  for (Index i = 1; i < taps; ++i)
    adjacent = adjacent && selection.taps[i] == selection.taps[0] + i;
  const float* selectedKernel = taps > 0 ? kernel + selection.taps[0] * tapFloats : kernel;
  DeviceFloats gathered(pool, adjacent ? 0 : taps * tapFloats);
  if (!adjacent) {
    for (Index i = 0; i < taps; ++i)
      std::memcpy(gathered.data() + i * tapFloats, kernel + selection.taps[i] * tapFloats,
                  sizeof(float) * static_cast<std::size_t>(tapFloats));
    selectedKernel = gathered.data();
  }

  const bool rowsAreOutRows =
      selection.firstCol == 0 && selection.colStep == 1 && selection.count == g.outputCols;
  DeviceFloats patches(pool, rows * depth);
  DeviceFloats result(pool, rowsAreOutRows ? 0 : rows * filters);
  float* const products = rowsAreOutRows ? out : result.data();
  const std::size_t rowBytes = sizeof(float) * static_cast<std::size_t>(filters);

  auto fill = [&](Index first, Index last) {
    xla::FillPatchRows(g, selection, input, patches.data(), first, last);
  };
  auto multiply = [&](const auto& device, Index first, Index last) {
    RowMajor<2> productRows(products + first * filters, last - first, filters);
    if (taps == 0) {
      productRows.device(device) = productRows.constant(0.0f);
      return;
    }
    const ConstRowMajor<2> patchRows(patches.data() + first * depth, last - first, depth);
    const ConstRowMajor<2> selectedFilters(selectedKernel, depth, filters);
    productRows.device(device) = patchRows.contract(selectedFilters, kPatchByKernel);
  };
  auto scatter = [&](Index first, Index last) {
    if (rowsAreOutRows) return;
    for (Index row = first; row < last; ++row) {
      const Index b = row / selection.count;
      const Index col = selection.firstCol + (row % selection.count) * selection.colStep;
      std::memcpy(out + (b * g.outputCols + col) * filters, products + row * filters, rowBytes);
    }
  };

  const double multiplyAddsPerRow = static_cast<double>(depth) * static_cast<double>(filters);
  const double patchRowBytes = static_cast<double>(sizeof(float)) * static_cast<double>(depth);
  const Eigen::ThreadPoolDevice device =
      xla::WorkSizedDevice(pool, static_cast<double>(rows) * multiplyAddsPerRow);
  if (xla::SuitsRowTiles(static_cast<double>(sizeof(float)) * multiplyAddsPerRow)) {
    xla::ForEachRowTile(device, rows, multiplyAddsPerRow,
                        patchRowBytes + static_cast<double>(rowBytes), [&](Index first, Index last) {
                          fill(first, last);
                          multiply(Eigen::DefaultDevice(), first, last);
                          scatter(first, last);
                        });
    return;
  }
  device.parallelFor(rows, Eigen::TensorOpCost(patchRowBytes, patchRowBytes, 0.0), fill);
  multiply(device, Index{0}, rows);
  if (!rowsAreOutRows)
    device.parallelFor(rows, Eigen::TensorOpCost(static_cast<double>(rowBytes),
                                                 static_cast<double>(rowBytes), 0.0),
                       scatter);
}

}  // namespace

void runtime_conv2d(const xla::ExecutableRunOptions* run_options, float* out, const float* input,
                    const float* kernel, std::int64_t input_batch, std::int64_t input_rows,
                    std::int64_t input_cols, std::int64_t input_channels,
                    std::int64_t kernel_rows, std::int64_t kernel_cols,
                    std::int64_t kernel_channels, std::int64_t kernel_filters,
                    std::int64_t output_rows, std::int64_t output_cols, std::int64_t row_stride,
                    std::int64_t col_stride, std::int64_t padding_top,
                    std::int64_t padding_bottom, std::int64_t padding_left,
                    std::int64_t padding_right, std::int64_t lhs_row_dilation,
                    std::int64_t lhs_col_dilation, std::int64_t rhs_row_dilation,
                    std::int64_t rhs_col_dilation) {
  XLA_LIGHTWEIGHT_CHECK_AT(kCheckPosition, run_options->intra_op_thread_pool() != nullptr);
  const Eigen::ThreadPoolDevice& pool = *run_options->intra_op_thread_pool();

  const Index patches = input_batch * output_rows * output_cols;
  const Index patchSize = kernel_rows * kernel_cols * kernel_channels;
  const Eigen::ThreadPoolDevice device =
      xla::WorkSizedDevice(pool, static_cast<double>(patches) * patchSize * kernel_filters);
  RowMajor<2> result(out, patches, kernel_filters);
  const ConstRowMajor<2> filters(kernel, patchSize, kernel_filters);
  if (patches == 0 || kernel_filters == 0) return;
  if (patchSize == 0) {
    result.device(device) = result.constant(0.0f);
    return;
  }

  const xla::ConvGeometry geometry{input_batch,    input_rows,       input_cols,
                                   input_channels, kernel_rows,      kernel_cols,
                                   output_rows,    output_cols,      row_stride,
                                   col_stride,     padding_top,      padding_left,
                                   lhs_row_dilation, lhs_col_dilation, rhs_row_dilation,
                                   rhs_col_dilation};
  if (xla::IsSingleRow(geometry)) {
    // One-row convolutions are products of dense patch rows with the kernel; over a
    // dilated input, one product per phase skips the inserted zeros.
    const std::vector<xla::PatchSelection> selections =
        xla::SuitsPhaseSplit(geometry) ? xla::PhaseSelections(geometry)
                                       : std::vector<xla::PatchSelection>{xla::AllPatches(geometry)};
    for (const xla::PatchSelection& selection : selections)
      ConvolveSelection(pool, geometry, selection, input, kernel, kernel_filters, out);
    return;
  }

  // Eigen names the two spatial axes of a row-major image the other way round: its
  // "rows" are the axis next to the channels. Hence columns are passed first.
  const ConstRowMajor<4> image(input, input_batch, input_rows, input_cols, input_channels);
  result.device(device) =
      image
          .extract_image_patches(kernel_cols, kernel_rows, col_stride, row_stride,
                                 rhs_col_dilation, rhs_row_dilation, lhs_col_dilation,
                                 lhs_row_dilation, padding_left, padding_right, padding_top,
                                 padding_bottom, 0.0f)
          .reshape(Eigen::array<Index, 2>{patches, patchSize})
          .contract(filters, kPatchByKernel);
}
