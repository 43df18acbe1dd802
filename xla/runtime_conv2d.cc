#include "xla/runtime_conv2d.h"

#include <algorithm>
#include <cmath>

#include "xla/thread_pool_device.h"

#include "platform/async_signals.h"

#include "xla/contraction_kernel.h"
#include "xla/contraction_kernel_switch.h"
#include "xla/conv_tap_runs.h"
#include "xla/lightweight_check.h"
#include "xla/pool_tiles.h"
#include "xla/routine_context.h"

namespace {

constexpr const char kCheckPosition[] = "tensorflow/compiler/xla/service/cpu/runtime_conv2d.cc:38";

using xla::ConvGeometry;
using xla::Operand;
using xla::TapRun;

// One output row of one batch entry: out[oy][ox][f] for every ox, as the sum over the
// kernel taps of products (filters x channels kernel slice) x (channels x outputs
// that the tap reaches). Tiles are ranges of ox, and with the GEMM library also
// ranges of filters; each sets its outputs to zero and adds every tap's product.
struct OutputRow {
  const ConvGeometry& g;
  const float* image;   // the batch entry's input image
  const float* kernel;  // [kernel rows][kernel cols][channels][filters]
  float* row;           // out[batch][oy]
  std::int64_t oy;
  xla::TileCut cut;        // of the outputs ox
  xla::TileCut filterCut;  // of the filters (one tile for Eigen's kernel)
  bool filtersOuter;       // tile t is filter tile t / cut.tiles, else t % filterCut.tiles
  // Eigen's kernel only: every tap's kernel slice packed, then the tiles' packed inputs.
  const float* packedKernel;
  float* packedInput;

  std::size_t PackedTapFloats() const {
    return xla::AlignedFloats(static_cast<std::size_t>(g.filters * g.channels));
  }

  std::int64_t Tiles() const { return cut.tiles * filterCut.tiles; }

  // Filters [firstFilter, firstFilter + filters) of the outputs in [first, last).
  template <typename TapProduct>
  bool ForEachTap(std::int64_t first, std::int64_t last, std::int64_t firstFilter, std::int64_t filters,
                  const TapProduct& product) const {
    xla::ZeroBlock(filters, last - first, row + first * g.filters + firstFilter, g.filters);
    for (std::int64_t ky = 0; ky < g.kernelRows; ++ky) {
      std::int64_t iy = 0;
      if (!xla::InputRowOf(g, oy, ky, &iy)) continue;
      const float* inputRow = image + iy * g.inputCols * g.channels;
      for (std::int64_t kx = 0; kx < g.kernelCols; ++kx) {
        TapRun run;
        if (!xla::TapRunWithin(g, kx, first, last, &run)) continue;
        const std::int64_t tap = ky * g.kernelCols + kx;
        const Operand slice{kernel + tap * g.channels * g.filters, g.filters, false};
        const Operand inputs{inputRow + run.firstInput * g.channels, run.inputStep * g.channels, false};
        if (!product(tap, slice.At(firstFilter, 0), inputs, run, row + run.firstOutput * g.filters + firstFilter,
                     run.outputStep * g.filters))
          return false;
      }
    }
    return true;
  }

  bool GemmTile(std::int64_t tile) const {
    const std::int64_t outputTile = filtersOuter ? tile % cut.tiles : tile / filterCut.tiles;
    const std::int64_t filterTile = filtersOuter ? tile / cut.tiles : tile % filterCut.tiles;
    const std::int64_t first = cut.Start(outputTile), last = first + cut.Length(outputTile, g.outputCols);
    const std::int64_t firstFilter = filterCut.Start(filterTile), filters = filterCut.Length(filterTile, g.filters);
    return ForEachTap(first, last, firstFilter, filters,
                      [this, filters](std::int64_t, const Operand& slice, const Operand& inputs, const TapRun& run,
                                      float* c, std::int64_t ldc) {
                        return xla::GemmBlockProduct(filters, run.count, g.channels, slice, inputs, c, ldc,
                                                     /*accumulate=*/true);
                      });
  }

  bool EigenTile(std::int64_t tile) const {
    const std::int64_t first = cut.Start(tile), last = first + cut.Length(tile, g.outputCols);
    float* packed = packedInput + first * g.channels;
    return ForEachTap(first, last, 0, g.filters,
                      [this, packed](std::int64_t tap, const Operand&, const Operand& inputs, const TapRun& run,
                                     float* c, std::int64_t ldc) {
                        xla::PackRightOperand(packed, inputs, g.channels, run.count);
                        xla::EigenBlockProduct(g.filters, run.count, g.channels,
                                               packedKernel + tap * PackedTapFloats(), packed, c, ldc);
                        return true;
                      });
  }
};

}  // namespace

std::size_t RuntimeConv2dWorkspaceFloats(std::int64_t input_channels, std::int64_t kernel_rows,
                                         std::int64_t kernel_cols, std::int64_t kernel_filters,
                                         std::int64_t output_cols) {
  if (xla::UseCustomContractionKernel()) return 0;
  // Tiles start at multiples of the tile granule: their packed inputs stay aligned.
  static_assert(xla::kTileGranule % xla::kPackedAlignmentFloats == 0);
  const std::size_t taps = static_cast<std::size_t>(kernel_rows * kernel_cols);
  return taps * xla::AlignedFloats(static_cast<std::size_t>(kernel_filters * input_channels)) +
         xla::AlignedFloats(static_cast<std::size_t>(input_channels * output_cols));
}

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
  const Eigen::ThreadPoolDevice& device = *run_options->intra_op_thread_pool();
  xla::RoutineContext* context = run_options->routine_context();
  if (context != nullptr && context->failed()) return;
  (void)kernel_channels;  // equal to input_channels
  (void)padding_bottom;   // implied by the output extent
  (void)padding_right;

  const std::int64_t outputs = input_batch * output_rows * output_cols;
  if (outputs <= 0 || kernel_filters <= 0) return;
  if (kernel_rows * kernel_cols * input_channels <= 0) {  // empty sums
    std::fill(out, out + outputs * kernel_filters, 0.0f);
    return;
  }

  const ConvGeometry g{input_batch,      input_rows,       input_cols,       input_channels,
                       kernel_rows,      kernel_cols,      kernel_filters,   output_rows,
                       output_cols,      row_stride,       col_stride,       padding_top,
                       padding_left,     lhs_row_dilation, lhs_col_dilation, rhs_row_dilation,
                       rhs_col_dilation};
  const bool gemm = xla::UseCustomContractionKernel();
  const std::size_t workspaceFloats = RuntimeConv2dWorkspaceFloats(input_channels, kernel_rows, kernel_cols,
                                                                   kernel_filters, output_cols);
  float* workspace = workspaceFloats == 0 || context == nullptr ? nullptr : context->Workspace(workspaceFloats);
  if (workspaceFloats > 0 && workspace == nullptr) {
    if (context != nullptr) context->Fail();
    return;
  }

  const double multiplyAdds = static_cast<double>(output_cols) * static_cast<double>(kernel_filters) *
                              static_cast<double>(kernel_rows * kernel_cols * input_channels);
  OutputRow row{g, nullptr, kernel, nullptr, 0, {}, {}, false, workspace, nullptr};
  int threads = 0;
  if (gemm) {
    // Every tap's slice of the kernel lies alike when a slice is a whole number of
    // 32 bytes; then the filter tiles start after the alignment lead.
    const std::int64_t lead = (input_channels * kernel_filters) % 8 == 0
                                  ? xla::AlignmentLead(Operand{kernel, kernel_filters, false})
                                  : 0;
    // Each tile multiplies its outputs' inputs by its filters' kernel slices, and the
    // GEMM packs both for every tile: cutting the filters n ways packs the input n
    // times, cutting the outputs m ways packs the kernel m times. With n·m tiles
    // asked for, n = sqrt(tiles · kernel / input) packs the least in all.
    const xla::TileDemand demand = xla::DemandOf(multiplyAdds, device.numThreads());
    const double kernelPerInput = static_cast<double>(kernel_rows * kernel_cols * kernel_filters) /
                                  static_cast<double>(input_rows * input_cols);
    const std::int64_t filterTiles = std::clamp<std::int64_t>(
        std::llround(std::sqrt(static_cast<double>(demand.pieces) * kernelPerInput)), 1,
        std::min(demand.pieces, xla::MostTiles(kernel_filters)));
    xla::TileCut filterCut = xla::CutLengthInto(kernel_filters, filterTiles, demand.threads, lead);
    xla::TileCut outputCut =
        xla::CutLengthInto(output_cols, (demand.pieces + filterCut.tiles - 1) / filterCut.tiles, demand.threads);
    // Whole tiles round both counts up; where that leaves the last round of tiles
    // much emptier than cutting the larger operand's axis first would, cut that way.
    const bool filtersFirst = kernelPerInput >= 1.0;
    const xla::TileGrid axisFirst =
        filtersFirst ? xla::CutIntoGrid(kernel_filters, output_cols, multiplyAdds, device.numThreads(), lead, 0)
                     : xla::CutIntoGrid(output_cols, kernel_filters, multiplyAdds, device.numThreads(), 0, lead);
    if (xla::RoundsFilled(axisFirst.tiles(), demand.threads) >
        xla::RoundsFilled(filterCut.tiles * outputCut.tiles, demand.threads) + 0.1) {
      filterCut = filtersFirst ? axisFirst.first : axisFirst.second;
      outputCut = filtersFirst ? axisFirst.second : axisFirst.first;
    }
    row.filterCut = filterCut;
    row.cut = outputCut;
    row.filtersOuter = row.filterCut.tiles >= row.cut.tiles;
    threads = static_cast<int>(std::min<std::int64_t>(demand.threads, row.Tiles()));
  } else {
    row.cut = xla::CutIntoTiles(output_cols, multiplyAdds, device.numThreads());
    row.filterCut = {kernel_filters, 1, 1};
    threads = row.cut.threads;
  }
  const xla::TileCut tiles{0, row.Tiles(), threads};
  // The host's signals wait until the convolution's tiles on this thread are done.
  const velunor::platform::AsyncSignalsBlocked signalsBlocked;
  if (!gemm) {
    for (std::int64_t tap = 0; tap < kernel_rows * kernel_cols; ++tap)
      xla::PackLeftOperand(workspace + tap * row.PackedTapFloats(),
                           Operand{kernel + tap * input_channels * kernel_filters, kernel_filters, false},
                           kernel_filters, input_channels);
    row.packedInput = workspace + kernel_rows * kernel_cols * row.PackedTapFloats();
  }
  for (std::int64_t b = 0; b < input_batch; ++b) {
    row.image = input + b * input_rows * input_cols * input_channels;
    for (std::int64_t oy = 0; oy < output_rows; ++oy) {
      row.oy = oy;
      row.row = out + ((b * output_rows + oy) * output_cols) * kernel_filters;
      const bool done = gemm ? xla::RunTiles(device, tiles, [&row](std::int64_t t) { return row.GemmTile(t); })
                             : xla::RunTiles(device, tiles, [&row](std::int64_t t) { return row.EigenTile(t); });
      if (!done) {
        if (context != nullptr) context->Fail();
        return;
      }
    }
  }
}
