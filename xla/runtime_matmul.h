// Stand-in for the ahead-of-time runtime's single-precision matrix product.
//
// out (m x n) = op(lhs) x op(rhs), all column-major: lhs is m x k (k x m when
// transpose_lhs is non-zero), rhs is k x n (n x k when transpose_rhs is non-zero).
// Every element of out is overwritten. The product is evaluated on the
// intra-op thread pool of run_options; a missing pool ends the process.
#pragma once

#include <cstdint>

#include "xla/executable_run_options.h"

void runtime_matmul(const xla::ExecutableRunOptions* run_options, float* out, const float* lhs,
                    const float* rhs, std::int64_t m, std::int64_t n, std::int64_t k,
                    std::int32_t transpose_lhs, std::int32_t transpose_rhs);
