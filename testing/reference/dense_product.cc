/*
 * Makes the two interchangeable dense products: loops that accumulate in double, and a call into
 * runtime_matmul.
 */
#include "testing/reference/dense_product.h"

#include <vector>

#include "xla/runtime_matmul.h"

namespace velunor::reference {

DenseProduct DoublePrecisionProduct() {
  return [](const float* x, const float* w, float* y, int frames, int in, int out) {
    std::vector<double> sums(out);
    for (int t = 0; t < frames; ++t) {
      sums.assign(out, 0.0);
      for (int i = 0; i < in; ++i) {
        const double xi = x[t * in + i];
        const float* row = w + static_cast<long>(i) * out;
        for (int o = 0; o < out; ++o) sums[o] += xi * row[o];
      }
      for (int o = 0; o < out; ++o) y[t * out + o] = static_cast<float>(sums[o]);
    }
  };
}

DenseProduct LibraryProduct(const xla::ExecutableRunOptions* run_options) {
  // Only the pointer is captured, so run_options must outlive the callable.
  return [run_options](const float* x, const float* w, float* y, int frames, int in, int out) {
    // The library reads matrices column-major, where W [in][out] is an out x in matrix; so w is
    // the left operand and x the right.
    runtime_matmul(run_options, y, w, x, out, frames, in, 0, 0);
  };
}

}  // namespace velunor::reference
