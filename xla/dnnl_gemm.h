// The GEMM library's single-precision product in the column-major form with every
// argument passed by pointer:
//   C (m x n, leading dimension ldc) = alpha * op(A) * op(B) + beta * C,
// op(A) m x k, op(B) k x n, transa/transb 'N' or 'T'. Runs entirely on the calling
// thread: the library's own threading is suppressed for the call, so a product
// issued from a pool worker starts no thread of its own. Aborts with a message if
// the library reports an error.
#pragma once

#include <cstdint>

namespace xla {

void ColumnMajorSgemm(const char* transa, const char* transb, const std::int64_t* m,
                      const std::int64_t* n, const std::int64_t* k, const float* alpha,
                      const float* a, const std::int64_t* lda, const float* b,
                      const std::int64_t* ldb, const float* beta, float* c,
                      const std::int64_t* ldc);

}  // namespace xla
