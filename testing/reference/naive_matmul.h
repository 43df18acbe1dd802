// The column-major matrix product of runtime_matmul, one element at a time in
// double precision, with the sum of the magnitudes of its terms (the scale of the
// float rounding a blocked float32 sum may add).
#pragma once

#include <cstdint>

namespace velunor::reference {

struct ReferenceSum {
  double value;
  double magnitude;
};

// Element (row, col) of op(lhs) x op(rhs); lhs is m x k column-major (k x m when
// transposeLhs), rhs k x n (n x k when transposeRhs).
ReferenceSum NaiveMatmulElement(const float* lhs, const float* rhs, std::int64_t m,
                                std::int64_t n, std::int64_t k, bool transposeLhs,
                                bool transposeRhs, std::int64_t row, std::int64_t col);

}  // namespace velunor::reference
