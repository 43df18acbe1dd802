// Whether float contractions hand their block products to the GEMM library (the
// default) or to Eigen's own kernel. Decided once per process from
// TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL: exactly "false" or "0" selects Eigen's
// kernel, any other value or none keeps the GEMM library.
#pragma once

namespace xla {

bool UseCustomContractionKernel();

// The rule applied to the variable's value (null when unset); exposed for tests.
bool CustomContractionKernelRequested(const char* value);

}  // namespace xla
