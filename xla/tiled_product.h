// A matrix product C (m x n, column-major, leading dimension ldc) = A (m x k) B (k x n)
// over the pool, as tiles of whole rows or whole columns of C (pool_tiles.h), each
// one block product of the contraction kernel. The tiles run along the longer side
// of C and read the other operand whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xla/contraction_kernel.h"

namespace Eigen {
struct ThreadPoolDevice;
}

namespace xla {

// Working memory of a product of this shape: none for the GEMM library, which
// reads the operands in place; packed copies of both operands for Eigen's kernel.
std::size_t TiledProductWorkspaceFloats(std::int64_t m, std::int64_t n, std::int64_t k);

// Needs m, n and k above 0 and the working memory above; false when a block product
// failed (C is then undefined).
bool TiledProduct(const Eigen::ThreadPoolDevice& device, std::int64_t m, std::int64_t n, std::int64_t k,
                  const Operand& a, const Operand& b, float* c, std::int64_t ldc, float* workspace);

}  // namespace xla
