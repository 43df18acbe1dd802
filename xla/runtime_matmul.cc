/*
 * Screens out empty shapes and failed runs, then passes a matrix product to TiledProduct with
 * memory borrowed from the run's context. Both functions take their size from
 * TiledProductWorkspaceFloats, so a context reserved for a shape has room for its product.
 */
#include "xla/runtime_matmul.h"

#include <algorithm>

#include "xla/thread_pool_device.h"

#include "platform/async_signals.h"

#include "xla/lightweight_check.h"
#include "xla/routine_context.h"
#include "xla/tiled_product.h"

namespace {

constexpr const char kCheckPosition[] = "tensorflow/compiler/xla/service/cpu/runtime_matmul.cc:72";

}  // namespace

std::size_t RuntimeMatmulWorkspaceFloats(std::int64_t m, std::int64_t n, std::int64_t k) {
  // Zero for an empty shape matches runtime_matmul, which returns before it asks for memory.
  return m > 0 && n > 0 && k > 0 ? xla::TiledProductWorkspaceFloats(m, n, k) : 0;
}

void runtime_matmul(const xla::ExecutableRunOptions* run_options, float* out, const float* lhs,
                    const float* rhs, std::int64_t m, std::int64_t n, std::int64_t k,
                    std::int32_t transpose_lhs, std::int32_t transpose_rhs) {
  XLA_LIGHTWEIGHT_CHECK_AT(kCheckPosition, run_options->intra_op_thread_pool() != nullptr);
  xla::RoutineContext* context = run_options->routine_context();
  if (context != nullptr && context->failed()) return;
  if (m <= 0 || n <= 0) return;
  if (k <= 0) {  // an empty sum: no block product would ever write out
    std::fill(out, out + m * n, 0.0f);
    return;
  }
  const std::size_t workspaceFloats = xla::TiledProductWorkspaceFloats(m, n, k);
  // Null means either that none is needed or that too little is reserved; the test of
  // workspaceFloats below tells them apart.
  float* workspace = workspaceFloats == 0 || context == nullptr ? nullptr : context->Workspace(workspaceFloats);
  // The host's signals wait until the product's tiles on this thread are done.
  const velunor::platform::AsyncSignalsBlocked signalsBlocked;
  // Each operand's stride is its stored row count: with m = 2 and k = 3, a transposed lhs is
  // stored 3 x 2, so its stride is 3.
  const bool done =
      (workspaceFloats == 0 || workspace != nullptr) &&
      xla::TiledProduct(*run_options->intra_op_thread_pool(), m, n, k,
                        xla::Operand{lhs, transpose_lhs ? k : m, transpose_lhs != 0},
                        xla::Operand{rhs, transpose_rhs ? n : k, transpose_rhs != 0}, out, m, workspace);
  if (!done && context != nullptr) context->Fail();
}
