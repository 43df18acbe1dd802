// A hint to the processor that the calling thread is spinning on a value another
// thread will change: it yields the core's resources for a few cycles.
#pragma once

#include <immintrin.h>

namespace velunor {

inline void CpuRelax() { _mm_pause(); }

}  // namespace velunor
