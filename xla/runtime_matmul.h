// Stand-in for the ahead-of-time runtime's single-precision matrix product.
//
// out (m x n) = op(lhs) x op(rhs), all column-major: lhs is m x k (k x m when
// transpose_lhs is non-zero), rhs is k x n (n x k when transpose_rhs is non-zero).
// Every element of out is overwritten. The product is evaluated on the
// intra-op thread pool of run_options; a missing pool ends the process.
//
// The product allocates nothing: its working memory comes from the routine context
// of run_options, which must hold RuntimeMatmulWorkspaceFloats of the shape. When
// the product cannot be done (the context is short of memory, or the GEMM library
// ran out of its own), out is left undefined and the context's run marked failed;
// a context already marked failed makes the call return at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xla/executable_run_options.h"

void runtime_matmul(const xla::ExecutableRunOptions* run_options, float* out, const float* lhs,
                    const float* rhs, std::int64_t m, std::int64_t n, std::int64_t k,
                    std::int32_t transpose_lhs, std::int32_t transpose_rhs);

std::size_t RuntimeMatmulWorkspaceFloats(std::int64_t m, std::int64_t n, std::int64_t k);
