/*
 * Computes a 2D convolution as a matrix product of input patches and the flattened kernel, on the
 * run options' thread pool. After the empty cases, runtime_conv2d takes the first route that fits:
 * one product per phase of the output columns, one product over a copied patch matrix, or Eigen's
 * own patch extraction for the general case. The order matters, because the general route would
 * also accept what the earlier ones handle. Each route writes the same batch-major output, with
 * the filters innermost.
 */
#include "runtime/xla/runtime_conv2d.h"

// With the sanitizers, GCC 12 flags a subscript in Eigen's contraction set-up (the
// position of a non-contracted axis) on a path that never runs.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include <unsupported/Eigen/CXX11/Tensor>

#include "runtime/xla/contraction_kernel.h"
#include <cstring>

#include "runtime/xla/conv_patch_matrix.h"
#include "runtime/xla/conv_phase_split.h"
#include "runtime/xla/lightweight_check.h"
#include "runtime/xla/work_sized_device.h"

namespace {

constexpr const char kCheckPosition[] = "tensorflow/compiler/xla/service/cpu/runtime_conv2d.cc:38";

using Index = Eigen::Index;
template <int Rank>
using ConstRowMajor = Eigen::TensorMap<Eigen::Tensor<const float, Rank, Eigen::RowMajor, Index>>;
template <int Rank>
using RowMajor = Eigen::TensorMap<Eigen::Tensor<float, Rank, Eigen::RowMajor, Index>>;

// Sums over axis 1 of the patches and axis 0 of the kernel: (patches x patchSize) by (patchSize x
// filters) gives patches x filters, which is the layout of the output.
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

// One product per phase of the output columns, over the phase's live taps only;
// each phase's result rows are then copied to their columns of out.
void ConvolveByPhase(const Eigen::ThreadPoolDevice& pool, const xla::ConvGeometry& g,
                     const float* input, const float* kernel, Index filters, float* out) {
  // The distance in floats from one kernel tap to the next; within a tap the channels follow one
  // another, each holding its filters.
  const Index tapFloats = g.channels * filters;
  for (const xla::PatchSelection& phase : xla::PhaseSelections(g)) {
    const Index rows = g.batch * phase.count;
    const Index taps = static_cast<Index>(phase.taps.size());
    // Sized from this phase's multiply-adds alone, as a phase may be much smaller than the whole
    // convolution.
    const Eigen::ThreadPoolDevice device =
        xla::WorkSizedDevice(pool, static_cast<double>(rows) * taps * tapFloats);
    DeviceFloats result(device, rows * filters);
    RowMajor<2> resultRows(result.data(), rows, filters);
    // A phase without live taps sees only zeros, yet its output columns must still be written. The
    // other branch reads phase.taps[0], so it needs at least one tap.
    if (taps == 0) {
      resultRows.device(device) = resultRows.constant(0.0f);
    } else {
      // The live taps' slices of the kernel, in place when they are adjacent.
      bool adjacent = true;
      // Taps {1, 2, 3} are adjacent and can be read straight from the kernel; {0, 2} are not and
      // have to be gathered first.
      for (Index i = 1; i < taps; ++i) adjacent = adjacent && phase.taps[i] == phase.taps[0] + i;
      const float* phaseKernel = kernel + phase.taps[0] * tapFloats;
      // Declared outside the copying branch so that the gathered taps stay alive until the
      // contraction below has read them.
      DeviceFloats gathered(device, adjacent ? 0 : taps * tapFloats);
      if (!adjacent) {
        for (Index i = 0; i < taps; ++i)
          std::memcpy(gathered.data() + i * tapFloats, kernel + phase.taps[i] * tapFloats,
                      sizeof(float) * static_cast<std::size_t>(tapFloats));
        phaseKernel = gathered.data();
      }
      // Lists the taps in the same order as phaseFilters; the product pairs them by position.
      const xla::PatchMatrix patchMatrix(device, g, phase, input);
      const ConstRowMajor<2> patchRows(patchMatrix.data(), rows, taps * g.channels);
      const ConstRowMajor<2> phaseFilters(phaseKernel, taps * g.channels, filters);
      resultRows.device(device) = patchRows.contract(phaseFilters, kPatchByKernel);
    }
    const float* source = result.data();
    const std::size_t rowBytes = sizeof(float) * static_cast<std::size_t>(filters);
    // Maps a result row back to its batch entry and output column. With count 2, firstCol 1 and
    // colStep 2, row 3 is batch entry 1, column 1 + 1 * 2 = 3. Different rows go to different
    // places in out, so the ranges can run in parallel.
    auto scatter = [=, &phase](Index first, Index last) {
      for (Index row = first; row < last; ++row) {
        const Index b = row / phase.count;
        const Index col = phase.firstCol + (row % phase.count) * phase.colStep;
        std::memcpy(out + (b * g.outputCols + col) * filters, source + row * filters, rowBytes);
      }
    };
    device.parallelFor(rows, Eigen::TensorOpCost(static_cast<double>(rowBytes),
                                                 static_cast<double>(rowBytes), 0.0),
                       scatter);
  }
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
  // The cost estimate is in double, one unit per multiply-add. ConvolveByPhase is handed the whole
  // pool instead, because it sizes a device for each phase.
  const Eigen::ThreadPoolDevice device =
      xla::WorkSizedDevice(pool, static_cast<double>(patches) * patchSize * kernel_filters);
  RowMajor<2> result(out, patches, kernel_filters);
  // patchSize comes from kernel_channels while the patches are filled from input_channels, so the
  // caller must pass the two equal.
  const ConstRowMajor<2> filters(kernel, patchSize, kernel_filters);
  // Nothing to write. This comes before the patchSize test, which does write to out.
  if (patches == 0 || kernel_filters == 0) return;
  // A sum over no terms is zero, so the output is filled rather than left as it was.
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
  if (xla::SuitsPhaseSplit(geometry)) {
    ConvolveByPhase(pool, geometry, input, kernel, kernel_filters, out);
    return;
  }
  if (xla::IsSingleRow(geometry)) {
    // The patch matrix of a one-row convolution is built by copying whole frames,
    // and the product then reads plain dense operands.
    const xla::PatchMatrix patchMatrix(device, geometry, xla::AllPatches(geometry), input);
    const ConstRowMajor<2> patchRows(patchMatrix.data(), patches, patchSize);
    result.device(device) = patchRows.contract(filters, kPatchByKernel);
    return;
  }

  // Eigen names the two spatial axes of a row-major image the other way round: its
  // "rows" are the axis next to the channels. Hence columns are passed first.
  const ConstRowMajor<4> image(input, input_batch, input_rows, input_cols, input_channels);
  // The reshape turns each patch into one row of patchSize floats to match the kernel's first
  // axis. Padding reads as 0.0f. The right and bottom padding matter only on this route; the
  // geometry given to the other two leaves them out.
  result.device(device) =
      image
          .extract_image_patches(kernel_cols, kernel_rows, col_stride, row_stride,
                                 rhs_col_dilation, rhs_row_dilation, lhs_col_dilation,
                                 lhs_row_dilation, padding_left, padding_right, padding_top,
                                 padding_bottom, 0.0f)
          .reshape(Eigen::array<Index, 2>{patches, patchSize})
          .contract(filters, kPatchByKernel);
}
