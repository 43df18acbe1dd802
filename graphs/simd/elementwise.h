// The per-element functions that the networks apply between their matrix products
// and convolutions: ReLU, the inverse deviation, batch normalisation, fast tanh and
// fast exp. Each is fixed to the order of its single-precision operations, because
// the networks' output bits depend on it: no fused multiply-add (the build passes
// -ffp-contract=off), no re-association, no wider intermediates.
//
// Literal constants are never immediates here: the networks read them from the
// weight image and hand them over in the small *Literals structs, so an image whose
// literal pool differs changes the results wherever a network reads that literal.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphs/simd/f32x4.h"
#include "weights/literal_bits.h"

// The C library's floorf itself. Under its own name the compiler would expand floorf
// inline; fast exp is meant to call the platform's function, once per value.
extern "C" float velunor_platform_floorf(float) noexcept __asm__("floorf");

namespace velunor::simd {

// relu(x) = max(x, 0): -0.0 and NaN give +0.0.
inline __m128 Relu(__m128 x) { return Max(x, _mm_setzero_ps()); }
inline float Relu(float x) { return Max(x, 0.0f); }

struct InverseDeviationLiterals {
  __m128 epsilon, minusThree, minusHalf;
};

// One Newton step from the processor's reciprocal-square-root estimate toward
// 1/sqrt(variance + epsilon).
inline __m128 InverseDeviation(__m128 variance, const InverseDeviationLiterals& k) {
  const __m128 v = _mm_add_ps(variance, k.epsilon);
  const __m128 r = _mm_rsqrt_ps(v);
  __m128 t = _mm_mul_ps(_mm_mul_ps(r, r), v);
  t = _mm_add_ps(t, k.minusThree);
  return _mm_mul_ps(_mm_mul_ps(r, k.minusHalf), t);
}

// Batch normalisation in inference form, split so that the per-channel factors are
// formed once per channel group: the same operations on the same values give the
// same bits however often they are repeated.
inline __m128 NormScale(__m128 inverseDeviation, __m128 gamma) { return _mm_mul_ps(inverseDeviation, gamma); }
inline __m128 NormShift(__m128 beta, __m128 s, __m128 mean) { return _mm_sub_ps(beta, _mm_mul_ps(s, mean)); }

// relu(u + (bias + x)·s)
inline __m128 BatchNormWithBias(__m128 x, __m128 bias, __m128 s, __m128 u) {
  return Relu(_mm_add_ps(u, _mm_mul_ps(_mm_add_ps(bias, x), s)));
}
// relu(u + x·s)
inline __m128 BatchNormWithoutBias(__m128 x, __m128 s, __m128 u) {
  return Relu(_mm_add_ps(u, _mm_mul_ps(x, s)));
}
// relu(x·scale + shift)
inline __m128 FoldedScaleShift(__m128 x, __m128 scale, __m128 shift) {
  return Relu(_mm_add_ps(_mm_mul_ps(x, scale), shift));
}

struct TanhLiterals4 {
  __m128 absMask, bound, minusNine, nine, numerator[7], denominator[4];
};

struct TanhLiterals1 {
  std::uint32_t absMask;
  float bound, minusNine, nine, numerator[7], denominator[4];
};

namespace detail {

// The same operations for one lane as f32x4.h has for four, so the rational function
// below is written once.
using simd::Add;
using simd::Mul;
inline float Mul(float a, float b) { return a * b; }
inline float Add(float a, float b) { return a + b; }

// Clamp to [-9, 9], then the numerator and denominator of the rational function.
template <typename V>
inline void TanhRational(V x, V minusNine, V nine, const V* a, const V* b, V& num, V& den) {
  const V c = Min(Max(x, minusNine), nine);
  const V s = Mul(c, c);
  V n = Add(Mul(s, a[0]), a[1]);
  for (int i = 2; i < 7; ++i) n = Add(Mul(n, s), a[i]);
  num = Mul(n, c);
  V d = Add(Mul(s, b[0]), b[1]);
  for (int i = 2; i < 4; ++i) d = Add(Mul(d, s), b[i]);
  den = d;
}

// The input itself where |x| < bound, else q; the absolute value by clearing the sign.
inline __m128 TanhSelect(__m128 x, __m128 q, __m128 absMask, __m128 bound) {
  const __m128 small = _mm_cmplt_ps(_mm_and_ps(x, absMask), bound);
  return _mm_or_ps(_mm_and_ps(small, x), _mm_andnot_ps(small, q));
}

inline float TanhSelect(float x, float q, std::uint32_t absMask, float bound) {
  const __m128 xv = _mm_set_ss(x);
  const __m128 mask = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(absMask)));
  const __m128 small = _mm_cmplt_ss(_mm_and_ps(xv, mask), _mm_set_ss(bound));
  return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(small, xv), _mm_andnot_ps(small, _mm_set_ss(q))));
}

// Quotient from the reciprocal estimate, refined once: q0 = num·r, e = num - d·q0, q = e·r + q0.
inline __m128 EstimatedQuotient(__m128 num, __m128 d) {
  const __m128 r = _mm_rcp_ps(d);
  const __m128 q0 = _mm_mul_ps(num, r);
  const __m128 e = _mm_sub_ps(num, _mm_mul_ps(d, q0));
  return _mm_add_ps(_mm_mul_ps(e, r), q0);
}

inline float EstimatedQuotient(float num, float d) {
  const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d)));
  const float q0 = num * r;
  const float e = num - d * q0;
  return e * r + q0;
}

}  // namespace detail

// Fast tanh with the quotient from the reciprocal estimate (every four-lane use).
inline __m128 FastTanh(__m128 x, const TanhLiterals4& k) {
  __m128 num, den;
  detail::TanhRational(x, k.minusNine, k.nine, k.numerator, k.denominator, num, den);
  return detail::TanhSelect(x, detail::EstimatedQuotient(num, den), k.absMask, k.bound);
}

// Fast tanh with a correctly rounded division.
inline __m128 FastTanhExactDivision(__m128 x, const TanhLiterals4& k) {
  __m128 num, den;
  detail::TanhRational(x, k.minusNine, k.nine, k.numerator, k.denominator, num, den);
  return detail::TanhSelect(x, _mm_div_ps(num, den), k.absMask, k.bound);
}

inline float FastTanh(float x, const TanhLiterals1& k) {
  float num, den;
  detail::TanhRational(x, k.minusNine, k.nine, k.numerator, k.denominator, num, den);
  return detail::TanhSelect(x, detail::EstimatedQuotient(num, den), k.absMask, k.bound);
}

inline float FastTanhExactDivision(float x, const TanhLiterals1& k) {
  float num, den;
  detail::TanhRational(x, k.minusNine, k.nine, k.numerator, k.denominator, num, den);
  return detail::TanhSelect(x, num / den, k.absMask, k.bound);
}

struct ExpLiterals {
  float low, high, log2e, half, minus127, plus127, ln2High, ln2Low, negatedLn2High, negatedLn2Low,
      polynomial[5], one;
};

namespace detail {

struct ExpReduction {
  float clamped;  // x'
  float n;        // the exponent, an integral float in [-127, 127]
  float power;    // 2^n (+0.0 for n = -127)
};

inline ExpReduction ReduceExp(float x, const ExpLiterals& k) {
  ExpReduction r;
  r.clamped = Min(Max(x, k.low), k.high);
  const float product = r.clamped * k.log2e;
  const float floored = velunor_platform_floorf(product + k.half);
  r.n = Min(Max(floored, k.minus127), k.plus127);
  // 2^n by placing n + 127 in the exponent field: the processor's truncating
  // conversion (defined for any float), then an unsigned shift so that a negative n
  // gives its two's-complement bits.
  const std::uint32_t bits =
      (static_cast<std::uint32_t>(_mm_cvttss_si32(_mm_set_ss(r.n))) << 23) + 0x3F800000u;
  r.power = literal_bits::AsFloat(bits);
  return r;
}

inline float ExpPolynomial(float r, const ExpLiterals& k) {
  float q = r * k.polynomial[0] + k.polynomial[1];
  q = q * r + k.polynomial[2];
  q = q * r + k.polynomial[3];
  q = q * r + k.polynomial[4];
  q = q * r + k.half;
  return q;
}

}  // namespace detail

// Fast exp, subtractive order: r = (x' - n·C1) - n·C2, y = ((q·r)·r + 1) + r.
inline float FastExpSubtractive(float x, const ExpLiterals& k) {
  const detail::ExpReduction e = detail::ReduceExp(x, k);
  float r = e.clamped - e.n * k.ln2High;
  r = r - e.n * k.ln2Low;
  const float q = detail::ExpPolynomial(r, k);
  const float y = ((q * r) * r + k.one) + r;
  return y * e.power;
}

// Fast exp, accumulated order: r = (n·(-C2) + n·(-C1)) + x', y = ((q·r)·r + r) + 1.
inline float FastExpAccumulated(float x, const ExpLiterals& k) {
  const detail::ExpReduction e = detail::ReduceExp(x, k);
  const float r = (e.n * k.negatedLn2Low + e.n * k.negatedLn2High) + e.clamped;
  const float q = detail::ExpPolynomial(r, k);
  const float y = ((q * r) * r + r) + k.one;
  return y * e.power;
}

// Four-lane forms, lane by lane: the same operations as the scalar forms.
inline __m128 FastExpSubtractive(__m128 x, const ExpLiterals& k) {
  alignas(16) float lanes[4];
  Store4(lanes, x);
  for (float& lane : lanes) lane = FastExpSubtractive(lane, k);
  return Load4(lanes);
}

inline __m128 FastExpAccumulated(__m128 x, const ExpLiterals& k) {
  alignas(16) float lanes[4];
  Store4(lanes, x);
  for (float& lane : lanes) lane = FastExpAccumulated(lane, k);
  return Load4(lanes);
}

// Literal structs from their places in the weight image.
inline TanhLiterals4 LoadTanhLiterals4(const float* absMaskSplat, const float* boundSplat,
                                       const float* minusNineSplat, const float* nineSplat,
                                       const float* numeratorSplats, const float* denominatorSplats) {
  TanhLiterals4 k;
  k.absMask = Load4(absMaskSplat);
  k.bound = Load4(boundSplat);
  k.minusNine = Load4(minusNineSplat);
  k.nine = Load4(nineSplat);
  for (int i = 0; i < 7; ++i) k.numerator[i] = Load4(numeratorSplats + 4 * i);
  for (int i = 0; i < 4; ++i) k.denominator[i] = Load4(denominatorSplats + 4 * i);
  return k;
}

inline TanhLiterals1 LoadTanhLiterals1(const float* absMask, const float* bound, const float* minusNine,
                                       const float* nine, const float* numerator,
                                       const float* denominator) {
  TanhLiterals1 k;
  std::memcpy(&k.absMask, absMask, sizeof k.absMask);
  k.bound = *bound;
  k.minusNine = *minusNine;
  k.nine = *nine;
  for (int i = 0; i < 7; ++i) k.numerator[i] = numerator[i];
  for (int i = 0; i < 4; ++i) k.denominator[i] = denominator[i];
  return k;
}

inline InverseDeviationLiterals LoadInverseDeviationLiterals(const float* epsilonSplat,
                                                             const float* minusThreeSplat,
                                                             const float* minusHalfSplat) {
  return {Load4(epsilonSplat), Load4(minusThreeSplat), Load4(minusHalfSplat)};
}

// The same literals built from their bit patterns, for tests and tools.
inline TanhLiterals1 DefaultTanhLiterals1() {
  namespace b = literal_bits;
  TanhLiterals1 k;
  k.absMask = b::kAbsMask;
  k.bound = b::AsFloat(b::kTanhSmallBound);
  k.minusNine = b::AsFloat(b::kMinusNine);
  k.nine = b::AsFloat(b::kNine);
  for (int i = 0; i < 7; ++i) k.numerator[i] = b::AsFloat(b::kTanhNumerator[i]);
  for (int i = 0; i < 4; ++i) k.denominator[i] = b::AsFloat(b::kTanhDenominator[i]);
  return k;
}

inline TanhLiterals4 DefaultTanhLiterals4() {
  const TanhLiterals1 s = DefaultTanhLiterals1();
  TanhLiterals4 k;
  k.absMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(s.absMask)));
  k.bound = Splat(s.bound);
  k.minusNine = Splat(s.minusNine);
  k.nine = Splat(s.nine);
  for (int i = 0; i < 7; ++i) k.numerator[i] = Splat(s.numerator[i]);
  for (int i = 0; i < 4; ++i) k.denominator[i] = Splat(s.denominator[i]);
  return k;
}

inline ExpLiterals DefaultExpLiterals() {
  namespace b = literal_bits;
  ExpLiterals k;
  k.low = b::AsFloat(b::kExpLow);
  k.high = b::AsFloat(b::kExpHigh);
  k.log2e = b::AsFloat(b::kLog2e);
  k.half = b::AsFloat(b::kHalf);
  k.minus127 = b::AsFloat(b::kMinus127);
  k.plus127 = b::AsFloat(b::kPlus127);
  k.ln2High = b::AsFloat(b::kLn2High);
  k.ln2Low = b::AsFloat(b::kLn2Low);
  k.negatedLn2High = b::AsFloat(b::kNegatedLn2High);
  k.negatedLn2Low = b::AsFloat(b::kNegatedLn2Low);
  for (int i = 0; i < 5; ++i) k.polynomial[i] = b::AsFloat(b::kExpPolynomial[i]);
  k.one = b::AsFloat(b::kOne);
  return k;
}

inline InverseDeviationLiterals DefaultInverseDeviationLiterals() {
  namespace b = literal_bits;
  return {Splat(b::AsFloat(b::kEpsilon)), Splat(b::AsFloat(b::kMinusThree)),
          Splat(b::AsFloat(b::kMinusHalf))};
}

}  // namespace velunor::simd
