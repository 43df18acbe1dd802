// Four-lane single-precision helpers on SSE. Nothing here goes past SSE2, so the
// network code runs on every x86-64 processor.
//
// Max and Min follow the processor's rule, which the network arithmetic relies on:
// the first operand when it is strictly greater (smaller), otherwise the second. So a
// NaN first operand, or two zeros of either sign, give the second operand.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace velunor::simd {

inline __m128 Load4(const float* aligned16) { return _mm_load_ps(aligned16); }
inline void Store4(float* aligned16, __m128 value) { _mm_store_ps(aligned16, value); }
inline __m128 Splat(float value) { return _mm_set1_ps(value); }

inline __m128 Max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
inline __m128 Min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }

inline float Max(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); }
inline float Min(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }

inline float BitsToFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline std::uint32_t FloatToBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace velunor::simd
