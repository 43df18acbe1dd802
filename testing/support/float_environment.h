// The calling thread's floating-point environment as a host may set it: flush to zero
// and denormals as zero in the SSE control and status register (MXCSR). Threads that
// the thread starts afterwards inherit the setting.
#pragma once

#include <xmmintrin.h>

#include <limits>

namespace velunor::testing {

// MXCSR bit 15: results too small to be normal become zero.
inline constexpr unsigned kFlushToZeroBit = 1u << 15;
// MXCSR bit 6: subnormal operands are read as zero.
inline constexpr unsigned kDenormalsAreZeroBit = 1u << 6;

// Sets both bits for its lifetime on the calling thread, then restores the register.
class FlushDenormalsToZero {
 public:
  FlushDenormalsToZero() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | kFlushToZeroBit | kDenormalsAreZeroBit);
  }
  ~FlushDenormalsToZero() { _mm_setcsr(saved_); }
  FlushDenormalsToZero(const FlushDenormalsToZero&) = delete;
  FlushDenormalsToZero& operator=(const FlushDenormalsToZero&) = delete;

 private:
  unsigned saved_;
};

// Whether the calling thread's arithmetic reads subnormals as zero just now.
inline bool SubnormalsAreFlushed() {
  volatile float smallest = std::numeric_limits<float>::denorm_min();
  return smallest * 1.0f == 0.0f;
}

}  // namespace velunor::testing
