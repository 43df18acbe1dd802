// Four-lane single-precision helpers on SSE. Nothing here goes past SSE2, so the
// network code runs on every x86-64 processor.
//
// Max and Min follow the processor's rule, which the network arithmetic relies on:
// the first operand when it is strictly greater (smaller), otherwise the second. So a
// NaN first operand, or two zeros of either sign, give the second operand.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

namespace velunor::simd {

inline __m128 Load4(const float* aligned16) { return _mm_load_ps(aligned16); }
inline void Store4(float* aligned16, __m128 value) { _mm_store_ps(aligned16, value); }
// For rows that start at any multiple of four bytes.
inline __m128 LoadUnaligned4(const float* p) { return _mm_loadu_ps(p); }
inline void StoreUnaligned4(float* p, __m128 value) { _mm_storeu_ps(p, value); }
inline __m128 Splat(float value) { return _mm_set1_ps(value); }
inline __m128 Zero4() { return _mm_setzero_ps(); }

// One rounded single-precision operation per lane.
inline __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }

// The four lanes summed in one fixed order: (s3 + s1) + (s2 + s0).
inline float SumLanes(__m128 s) {
  const __m128 pairs = _mm_add_ps(_mm_movehl_ps(s, s), s);  // lane 0: s2 + s0, lane 1: s3 + s1
  return _mm_cvtss_f32(_mm_add_ss(_mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1)), pairs));
}

inline __m128 Max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
inline __m128 Min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }

inline float Max(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); }
inline float Min(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }

}  // namespace velunor::simd
