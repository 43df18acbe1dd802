// An independent evaluation of CNN1 and CNN2 for the tests: block after block, every
// intermediate in its own tensor, nothing evaluated twice and no scratch plan. The
// convolution routine is a parameter, so the same reference can run on the library's
// runtime_conv2d (then it must agree with the library to the bit) or on a
// double-precision convolution of its own (then it agrees within float32 rounding).
// The elementwise chain is scalar code of its own, written from the formulas with
// their operations in the order the library must keep (so that with the library's
// convolutions it gives the same bits); it reads every vector and literal from the
// image it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "testing/reference/cnn_convolutions.h"
#include "xla/executable_run_options.h"

namespace velunor::reference {

// 64-byte aligned storage, as the library's buffers are.
template <class T>
struct AlignedAllocator {
  using value_type = T;
  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64}));
  }
  void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{64}); }
  template <class U>
  bool operator==(const AlignedAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const AlignedAllocator<U>&) const { return false; }
};

using Tensor = std::vector<float, AlignedAllocator<float>>;

using ConvolutionRoutine = std::function<void(float* out, const float* input, const float* kernel,
                                              const ConvolutionShape& shape)>;

// The library's runtime_conv2d with the given run options.
ConvolutionRoutine LibraryConvolution(const xla::ExecutableRunOptions* run_options);
// Sums in double precision, rounded once to float32; spread over `threads` threads.
ConvolutionRoutine DoubleConvolution(int threads);

// The reference's results: the concatenated stream tensor (input of up1), the head
// convolution's result before the output function, and the network output.
struct CnnTrace {
  Tensor concatenated;
  Tensor head;
  Tensor output;
};

CnnTrace Cnn1Reference(const unsigned char* image, const float* input,
                       const ConvolutionRoutine& convolve);
CnnTrace Cnn2Reference(const unsigned char* image, const float* input,
                       const ConvolutionRoutine& convolve);

// Scalar forms of the primitives, for tests that predict an output from literals.
struct TanhConstants {
  std::uint32_t absMask;
  float bound, minusNine, nine, numerator[7], denominator[4];
};
TanhConstants DefaultTanhConstants();
float FastTanh(float x, const TanhConstants& c, bool exactDivision);

}  // namespace velunor::reference
