/*
 * Computes one element of a matrix product as a plain dot product over k, summing the terms and
 * their absolute values side by side.
 */
#include "testing/reference/naive_matmul.h"

#include <cmath>

namespace velunor::reference {

ReferenceSum NaiveMatmulElement(const float* lhs, const float* rhs, std::int64_t m,
                                std::int64_t n, std::int64_t k, bool transposeLhs,
                                bool transposeRhs, std::int64_t row, std::int64_t col) {
  ReferenceSum sum{0.0, 0.0};
  for (std::int64_t i = 0; i < k; ++i) {
    const double a = transposeLhs ? lhs[row * k + i] : lhs[i * m + row];
    const double b = transposeRhs ? rhs[i * n + col] : rhs[col * k + i];
    // A double holds the product of two floats exactly, so rounding enters only in the additions.
    sum.value += a * b;
    sum.magnitude += std::fabs(a * b);
  }
  return sum;
}

}  // namespace velunor::reference
