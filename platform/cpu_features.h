// What the processor the library runs on offers beyond baseline x86-64, for the few
// passes that have a wider form giving the same bits. Read straight from the
// processor: the compiler's own feature test would link a constructor into the
// library, which runs nothing of its own on load.
#pragma once

#include <cpuid.h>

namespace velunor {

namespace detail {

inline bool ProcessorAndSystemHaveAvx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_AVX) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  // The operating system saves and restores the vector registers' upper halves.
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kSseAndAvxState = 0x6;
  return (low & kSseAndAvxState) == kSseAndAvxState;
}

}  // namespace detail

// Eight-lane single-precision vectors (AVX), with the operating system saving them.
inline bool CpuHasAvx() {
  static const bool hasAvx = detail::ProcessorAndSystemHaveAvx();
  return hasAvx;
}

}  // namespace velunor
