#include "xla/runtime_matmul.h"

// With the sanitizers, GCC 12 flags a subscript in Eigen's contraction set-up (the
// position of a non-contracted axis) on a path that never runs.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "xla/contraction_kernel.h"
#include "xla/lightweight_check.h"
#include "xla/work_sized_device.h"

namespace {

constexpr const char kCheckPosition[] = "tensorflow/compiler/xla/service/cpu/runtime_matmul.cc:72";

}  // namespace

void runtime_matmul(const xla::ExecutableRunOptions* run_options, float* out, const float* lhs,
                    const float* rhs, std::int64_t m, std::int64_t n, std::int64_t k,
                    std::int32_t transpose_lhs, std::int32_t transpose_rhs) {
  XLA_LIGHTWEIGHT_CHECK_AT(kCheckPosition, run_options->intra_op_thread_pool() != nullptr);
  const Eigen::ThreadPoolDevice device = xla::WorkSizedDevice(
      *run_options->intra_op_thread_pool(), static_cast<double>(m) * n * k);

  using ConstMatrix = Eigen::TensorMap<Eigen::Tensor<const float, 2, Eigen::ColMajor, Eigen::Index>>;
  using Matrix = Eigen::TensorMap<Eigen::Tensor<float, 2, Eigen::ColMajor, Eigen::Index>>;
  const ConstMatrix a(lhs, transpose_lhs ? k : m, transpose_lhs ? m : k);
  const ConstMatrix b(rhs, transpose_rhs ? n : k, transpose_rhs ? k : n);
  Matrix c(out, m, n);
  if (m == 0 || n == 0) return;
  if (k == 0) {  // an empty sum: no block product would ever write out
    c.device(device) = c.constant(0.0f);
    return;
  }

  // Contract the k axis of each operand: axis 1 of a plain left operand, axis 0 of a
  // plain right operand, the other one where the operand is stored transposed.
  const Eigen::array<Eigen::IndexPair<Eigen::Index>, 1> contracted{
      Eigen::IndexPair<Eigen::Index>(transpose_lhs ? 0 : 1, transpose_rhs ? 1 : 0)};
  c.device(device) = a.contract(b, contracted);
}
