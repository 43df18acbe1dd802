// Stand-in for the ahead-of-time runtime's single-precision 2-D convolution.
//
// input [batch][rows][cols][channels], kernel [kernel_rows][kernel_cols][channels][filters]
// and out [batch][out_rows][out_cols][filters], all row-major. A cross-correlation
// (the kernel is used as stored) over the input after input dilation (d - 1 zeros
// between neighbours) and zero padding on all four sides, with kernel taps spaced by
// the kernel dilation and the window advanced by the strides. Every element of out is
// overwritten. Evaluated on the intra-op thread pool of run_options; a missing pool
// ends the process.
//
// The convolution allocates nothing: its working memory comes from the routine
// context of run_options, which must hold RuntimeConv2dWorkspaceFloats of the shape.
// When the convolution cannot be done (the context is short of memory, or the GEMM
// library ran out of its own), out is left undefined and the context's run marked
// failed; a context already marked failed makes the call return at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xla/executable_run_options.h"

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
                    std::int64_t rhs_col_dilation);

std::size_t RuntimeConv2dWorkspaceFloats(std::int64_t input_channels, std::int64_t kernel_rows,
                                         std::int64_t kernel_cols, std::int64_t kernel_filters,
                                         std::int64_t output_cols);
