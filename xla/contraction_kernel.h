// The kernel that multiplies one block of a product on the calling thread: by
// default the GEMM library's sgemm (ColumnMajorSgemm), which reads the operands in
// place; Eigen's own packing and block-panel kernel when
// TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL selects it (the switch is fixed for the
// process). Eigen's kernel reads packed copies, which the caller places in memory
// it owns, so that nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xla {

// A column-major view of a matrix operand: element (i, j) at data[i + j * ld], or at
// data[j + i * ld] when the operand is stored transposed.
struct Operand {
  const float* data;
  std::int64_t ld;
  bool transposed;

  // The view whose element (0, 0) is this one's (row, col).
  Operand At(std::int64_t row, std::int64_t col) const {
    return {data + (transposed ? col + row * ld : row + col * ld), ld, transposed};
  }
};

// The GEMM library runs at about half speed on this kind of machine when the left
// operand's columns start on a 32-byte boundary with a leading dimension of a whole
// number of 32 bytes (measured: 35 against 78 GFLOP/s on one thread), and at full
// speed 16 bytes further on. Such an operand's first rows are multiplied as a
// block of their own, so that the rest starts off the boundary; cuts of such a
// product start their tiles after these rows too (xla/pool_tiles.h). Zero where the
// operand is not of that kind. The split follows where the operand lies, so a
// product of the same operands at the same place always takes the same sums.
inline constexpr std::int64_t kAlignmentLeadRows = 4;
std::int64_t AlignmentLead(const Operand& a);

// C (rows x cols, leading dimension ldc) = A (rows x depth) B (depth x cols), or
// C += A B when accumulate is set, through the GEMM library. False when the library
// fails (its own memory for the product could not be had).
bool GemmBlockProduct(std::int64_t rows, std::int64_t cols, std::int64_t depth, const Operand& a,
                      const Operand& b, float* c, std::int64_t ldc, bool accumulate);

// Eigen's kernel: the left operand packed in its row panels, the right one in its
// column panels, then C += packed A x packed B. A packed block of r x d floats takes
// exactly r * d floats at a 16-float aligned address.
inline constexpr std::size_t kPackedAlignmentFloats = 16;
constexpr std::size_t AlignedFloats(std::size_t floats) {
  return (floats + kPackedAlignmentFloats - 1) / kPackedAlignmentFloats * kPackedAlignmentFloats;
}
void PackLeftOperand(float* packed, const Operand& a, std::int64_t rows, std::int64_t depth);
void PackRightOperand(float* packed, const Operand& b, std::int64_t depth, std::int64_t cols);
void EigenBlockProduct(std::int64_t rows, std::int64_t cols, std::int64_t depth, const float* packedA,
                       const float* packedB, float* c, std::int64_t ldc);

// C (rows x cols, leading dimension ldc) = 0.
void ZeroBlock(std::int64_t rows, std::int64_t cols, float* c, std::int64_t ldc);

}  // namespace xla
