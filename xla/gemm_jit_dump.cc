/*
 * Sets the GEMM library's dump and profiling options once; the static initialiser makes concurrent
 * first callers wait until both calls have finished.
 */
#include "xla/gemm_jit_dump.h"

#include <cstdlib>
#include <cstring>

#include <oneapi/dnnl/dnnl.h>

namespace xla {

bool GemmJitDumpRequested(const char* value) {
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void ApplyGemmJitDumpSetting() {
  static const bool applied = [] {
    dnnl_set_jit_dump(GemmJitDumpRequested(std::getenv("MKLDNN_JIT_DUMP")) ? 1 : 0);
    dnnl_set_jit_profiling_flags(0);
    return true;
  }();
  (void)applied;
}

}  // namespace xla
