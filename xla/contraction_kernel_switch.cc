/*
 * Reads the environment variable on first use and keeps the answer in a function-local static, so
 * later changes to the variable have no effect.
 */
#include "xla/contraction_kernel_switch.h"

#include <cstdlib>
#include <cstring>

namespace xla {

bool CustomContractionKernelRequested(const char* value) {
  if (value == nullptr) return true;
  return std::strcmp(value, "false") != 0 && std::strcmp(value, "0") != 0;
}

bool UseCustomContractionKernel() {
  static const bool use =
      CustomContractionKernelRequested(std::getenv("TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL"));
  return use;
}

}  // namespace xla
