/*
 * Multiplies one block of a matrix product by either of two routes. The GEMM route reads both
 * operands where they lie and can overwrite C or add to it. The Eigen route needs both operands
 * packed first, with the same rows, depth and cols as the product, and it only adds, so C has to
 * be zeroed beforehand when a plain product is wanted. No state is kept between calls.
 */
#include "xla/contraction_kernel.h"

#include <cstdint>
#include <cstring>

#include <Eigen/Core>

#include "xla/dnnl_gemm.h"

namespace xla {
namespace {

using Index = Eigen::Index;
using Traits = Eigen::internal::gebp_traits<float, float>;
template <int Order>
using ReadMapper = Eigen::internal::const_blas_data_mapper<float, Index, Order>;
using OutputMapper = Eigen::internal::blas_data_mapper<float, Index, Eigen::ColMajor>;

template <int Order>
void PackLeft(float* packed, const Operand& a, Index rows, Index depth) {
  Eigen::internal::gemm_pack_lhs<float, Index, ReadMapper<Order>, Traits::mr, Traits::LhsProgress,
                                 typename Traits::LhsPacket4Packing, Order>
      pack;
  pack(packed, ReadMapper<Order>(a.data, a.ld), depth, rows);
}

template <int Order>
void PackRight(float* packed, const Operand& b, Index depth, Index cols) {
  Eigen::internal::gemm_pack_rhs<float, Index, ReadMapper<Order>, Traits::nr, Order> pack;
  pack(packed, ReadMapper<Order>(b.data, b.ld), depth, cols);
}

}  // namespace

std::int64_t AlignmentLead(const Operand& a) {
  constexpr std::int64_t kBoundaryFloats = 32 / sizeof(float);
  // Both the start and the leading dimension matter: with ld 64 each column of an aligned operand
  // starts on the boundary, while with ld 60 (240 bytes) every second column falls 16 bytes off it
  // and the lead is 0.
  const bool onBoundary = reinterpret_cast<std::uintptr_t>(a.data) % (kBoundaryFloats * sizeof(float)) == 0;
  return !a.transposed && onBoundary && a.ld % kBoundaryFloats == 0 ? kAlignmentLeadRows : 0;
}

bool GemmBlockProduct(std::int64_t rows, std::int64_t cols, std::int64_t depth, const Operand& a,
                      const Operand& b, float* c, std::int64_t ldc, bool accumulate) {
  const std::int64_t lead = AlignmentLead(a);
  // Recurses at most once on each side. The first block has exactly lead rows, so this test fails
  // for it; the rest starts 16 bytes past a boundary, so its own lead is 0. Ten rows become blocks
  // of 4 and 6.
  if (lead > 0 && rows > lead) {
    return GemmBlockProduct(lead, cols, depth, a, b, c, ldc, accumulate) &&
           GemmBlockProduct(rows - lead, cols, depth, a.At(lead, 0), b, c + lead, ldc, accumulate);
  }
  const char transa = a.transposed ? 'T' : 'N';
  const char transb = b.transposed ? 'T' : 'N';
  const float one = 1.0f;
  // By the BLAS convention a beta of zero means C is not read, so its old contents need not be
  // initialised.
  const float beta = accumulate ? 1.0f : 0.0f;
  return ColumnMajorSgemm(&transa, &transb, &rows, &cols, &depth, &one, a.data, &a.ld, b.data, &b.ld, &beta, c,
                          &ldc);
}

void PackLeftOperand(float* packed, const Operand& a, std::int64_t rows, std::int64_t depth) {
  // A transposed left operand is the row-major view of the same numbers.
  if (a.transposed) {
    PackLeft<Eigen::RowMajor>(packed, a, rows, depth);
  } else {
    PackLeft<Eigen::ColMajor>(packed, a, rows, depth);
  }
}

void PackRightOperand(float* packed, const Operand& b, std::int64_t depth, std::int64_t cols) {
  if (b.transposed) {
    PackRight<Eigen::RowMajor>(packed, b, depth, cols);
  } else {
    PackRight<Eigen::ColMajor>(packed, b, depth, cols);
  }
}

void EigenBlockProduct(std::int64_t rows, std::int64_t cols, std::int64_t depth, const float* packedA,
                       const float* packedB, float* c, std::int64_t ldc) {
  if (rows == 0 || cols == 0 || depth == 0) return;
  // mr and nr come from the same Traits as in the packing routines; other panel widths would make
  // the kernel misread the packed data.
  Eigen::internal::gebp_kernel<float, float, Index, OutputMapper, Traits::mr, Traits::nr> kernel;
  kernel(OutputMapper(c, ldc), packedA, packedB, rows, depth, cols, 1.0f);
}

void ZeroBlock(std::int64_t rows, std::int64_t cols, float* c, std::int64_t ldc) {
  const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(rows);
  // Clears column by column because ldc may exceed rows, and the floats between columns are not
  // part of this block.
  for (std::int64_t j = 0; j < cols; ++j) std::memset(c + j * ldc, 0, bytes);
}

}  // namespace xla
