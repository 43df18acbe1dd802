#include "xla/dnnl_gemm.h"

#include <omp.h>

#include <oneapi/dnnl/dnnl.h>

#include "platform/async_signals.h"
#include "xla/gemm_jit_dump.h"

namespace xla {

namespace {

// The library sizes its OpenMP team from omp_get_max_threads() of the calling
// thread. That setting is per thread, so lowering it to one for the duration of a
// call keeps the product on this thread and leaves every other thread's setting,
// and this thread's afterwards, as it was.
class SingleThreadedOpenMp {
 public:
  SingleThreadedOpenMp() : saved_(omp_get_max_threads()) {
    if (saved_ != 1) omp_set_num_threads(1);
  }
  ~SingleThreadedOpenMp() {
    if (saved_ != 1) omp_set_num_threads(saved_);
  }
  SingleThreadedOpenMp(const SingleThreadedOpenMp&) = delete;
  SingleThreadedOpenMp& operator=(const SingleThreadedOpenMp&) = delete;

 private:
  int saved_;
};

}  // namespace

bool ColumnMajorSgemm(const char* transa, const char* transb, const std::int64_t* m,
                      const std::int64_t* n, const std::int64_t* k, const float* alpha,
                      const float* a, const std::int64_t* lda, const float* b,
                      const std::int64_t* ldb, const float* beta, float* c,
                      const std::int64_t* ldc) {
  ApplyGemmJitDumpSetting();
  SingleThreadedOpenMp singleThreaded;
  // A column-major matrix is the row-major matrix of its transpose:
  // C^T = op(B)^T x op(A)^T, all row-major, with the same leading dimensions.
  return dnnl_sgemm(*transb, *transa, *n, *m, *k, *alpha, b, *ldb, a, *lda, *beta, c, *ldc) ==
         dnnl_success;
}

bool PrimeGemm() {
  const velunor::platform::AsyncSignalsBlocked signalsBlocked;
  const char n = 'N';
  const std::int64_t size = 8;
  const float one = 1.0f, zero = 0.0f;
  float a[size * size] = {}, b[size * size] = {}, c[size * size];
  return ColumnMajorSgemm(&n, &n, &size, &size, &size, &one, a, &size, b, &size, &zero, c, &size);
}

bool PrepareGemmWorker() {
  // For good: a pool worker runs every product on itself.
  omp_set_num_threads(1);
  return PrimeGemm();
}

}  // namespace xla
