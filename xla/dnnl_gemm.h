// The GEMM library's single-precision product in the column-major form with every
// argument passed by pointer:
//   C (m x n, leading dimension ldc) = alpha * op(A) * op(B) + beta * C,
// op(A) m x k, op(B) k x n, transa/transb 'N' or 'T'. Runs entirely on the calling
// thread: the library's own threading is suppressed for the call, so a product
// issued from a pool worker starts no thread of its own. Returns false when the
// library reports an error (the memory for its packed blocks could not be had);
// C is then undefined.
#pragma once

#include <cstdint>

namespace xla {

bool ColumnMajorSgemm(const char* transa, const char* transb, const std::int64_t* m,
                      const std::int64_t* n, const std::int64_t* k, const float* alpha,
                      const float* a, const std::int64_t* lda, const float* b,
                      const std::int64_t* ldb, const float* beta, float* c,
                      const std::int64_t* ldc);

// The library's generated kernels must not meet a signal: they run for a while with
// the stack pointer in heap memory. The routines block the host's asynchronous signals
// on the calling thread around their products (platform/async_signals.h); the pool's
// workers have them blocked for good.

// One small product, so that the GEMM library's per-thread data on the calling
// thread (and, the first time in the process, its generated kernels) exist before
// any real product meets their first use. False when the library reports an error.
bool PrimeGemm();

// Readies a pool worker for products: its OpenMP team size set to one for good
// (which the OpenMP runtime records per thread, allocated on first use), then primed.
bool PrepareGemmWorker();

}  // namespace xla
