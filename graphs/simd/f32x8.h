// Eight-lane single-precision helpers on AVX, for passes that the networks run in a
// wider form where the processor has it (platform/cpu_features.h). Every helper is
// compiled for AVX alone, so they may be used only inside functions marked
// VELUNOR_AVX, which the caller reaches after checking CpuHasAvx().
//
// Each lane gets the same IEEE operations as the four-lane form, so results do not
// change with the width. The one exception would be the reciprocal estimate, whose
// eight-lane instruction is not promised to match the four-lane one: it is taken as
// two four-lane estimates instead.
#pragma once

#include <immintrin.h>

#include "graphs/simd/elementwise.h"

#define VELUNOR_AVX __attribute__((target("avx")))

namespace velunor::simd {

// For rows that start on a 16-byte boundary.
VELUNOR_AVX inline __m256 LoadUnaligned8(const float* p) { return _mm256_loadu_ps(p); }
VELUNOR_AVX inline void StoreUnaligned8(float* p, __m256 value) { _mm256_storeu_ps(p, value); }
// The same four lanes twice.
VELUNOR_AVX inline __m256 Widen(__m128 lanes) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lanes), lanes, 1); }

VELUNOR_AVX inline __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
VELUNOR_AVX inline __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
VELUNOR_AVX inline __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
// The processor's rule, as in the four-lane form: the first operand when strictly
// greater (smaller), otherwise the second.
VELUNOR_AVX inline __m256 Max(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }
VELUNOR_AVX inline __m256 Min(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }

// The reciprocal estimate of each half by the four-lane instruction.
VELUNOR_AVX inline __m256 ReciprocalEstimate(__m256 d) {
  const __m128 low = _mm_rcp_ps(_mm256_castps256_ps128(d));
  const __m128 high = _mm_rcp_ps(_mm256_extractf128_ps(d, 1));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

struct TanhLiterals8 {
  __m256 absMask, bound, minusNine, nine, numerator[7], denominator[4];
};

VELUNOR_AVX inline TanhLiterals8 WidenTanhLiterals(const TanhLiterals4& k) {
  TanhLiterals8 w;
  w.absMask = Widen(k.absMask);
  w.bound = Widen(k.bound);
  w.minusNine = Widen(k.minusNine);
  w.nine = Widen(k.nine);
  for (int i = 0; i < 7; ++i) w.numerator[i] = Widen(k.numerator[i]);
  for (int i = 0; i < 4; ++i) w.denominator[i] = Widen(k.denominator[i]);
  return w;
}

// Fast tanh with the quotient from the reciprocal estimate, as FastTanh on four
// lanes: the same steps in the same order.
VELUNOR_AVX inline __m256 FastTanh(__m256 x, const TanhLiterals8& k) {
  const __m256 c = Min(Max(x, k.minusNine), k.nine);
  const __m256 s = Mul(c, c);
  __m256 n = Add(Mul(s, k.numerator[0]), k.numerator[1]);
  for (int i = 2; i < 7; ++i) n = Add(Mul(n, s), k.numerator[i]);
  const __m256 num = Mul(n, c);
  __m256 d = Add(Mul(s, k.denominator[0]), k.denominator[1]);
  for (int i = 2; i < 4; ++i) d = Add(Mul(d, s), k.denominator[i]);
  const __m256 r = ReciprocalEstimate(d);
  const __m256 q0 = Mul(num, r);
  const __m256 e = Sub(num, Mul(d, q0));
  const __m256 q = Add(Mul(e, r), q0);
  const __m256 small = _mm256_cmp_ps(_mm256_and_ps(x, k.absMask), k.bound, _CMP_LT_OQ);
  return _mm256_or_ps(_mm256_and_ps(small, x), _mm256_andnot_ps(small, q));
}

}  // namespace velunor::simd
