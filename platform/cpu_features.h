// What the processor the library runs on offers beyond baseline x86-64, for the few
// passes that have a wider form giving the same bits.
#pragma once

namespace velunor {

// Eight-lane single-precision vectors (AVX), with the operating system saving them.
inline bool CpuHasAvx() {
  static const bool hasAvx = __builtin_cpu_supports("avx");
  return hasAvx;
}

}  // namespace velunor
