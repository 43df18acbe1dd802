// The dense product Y[frames][out] = X[frames][in] x W[in][out] (sequence tensors,
// weights [in][out]) as the references use it: either in double precision with
// loops of their own, or through the library's runtime_matmul, so that the same
// reference can be compared within float32 rounding or to the bit.
#pragma once

#include <functional>

#include "xla/executable_run_options.h"

namespace velunor::reference {

using DenseProduct =
    std::function<void(const float* x, const float* w, float* y, int frames, int in, int out)>;

// Each sum accumulated in double and rounded to float once.
DenseProduct DoublePrecisionProduct();

// The library's product, evaluated on the pool of run_options.
DenseProduct LibraryProduct(const xla::ExecutableRunOptions* run_options);

}  // namespace velunor::reference
