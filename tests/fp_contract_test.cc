// The compiler must not fuse a product and a sum into one rounding (or re-associate):
// the primitives must equal, bit for bit, the same steps with every intermediate
// forced through memory. The same steps with the products fused into fmaf give other
// bits for the inputs used here, so a build that contracted would fail these tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "graphs/simd/elementwise.h"
#include "testing/support/four_lanes.h"

namespace velunor::simd {
namespace {

using testing::Bits;
using testing::FourLanes;
using testing::OneAtATime;
using testing::Sweep;

// Each operation rounded on its own: the volatile store cannot be folded into the
// next operation.
struct Separate {
  static float Round(float v) {
    volatile float stored = v;
    return stored;
  }
  static float Mul(float a, float b) { return Round(a * b); }
  static float Add(float a, float b) { return Round(a + b); }
  static float Sub(float a, float b) { return Round(a - b); }
  static float MulAdd(float a, float b, float c) { return Add(Mul(a, b), c); }  // a·b + c
  static float SubMul(float c, float a, float b) { return Sub(c, Mul(a, b)); }  // c - a·b
};

// What contraction would compute: one rounding for each product and sum.
struct Fused {
  static float Mul(float a, float b) { return Separate::Mul(a, b); }
  static float Add(float a, float b) { return Separate::Add(a, b); }
  static float Sub(float a, float b) { return Separate::Sub(a, b); }
  static float MulAdd(float a, float b, float c) { return std::fmaf(a, b, c); }
  static float SubMul(float c, float a, float b) { return std::fmaf(-a, b, c); }
};

float Clamp(float x, float low, float high) { return Min(Max(x, low), high); }

template <typename P, bool kEstimated>
float ReferenceTanh(float x, const TanhLiterals1& k) {
  const float c = Clamp(x, k.minusNine, k.nine);
  const float s = P::Mul(c, c);
  float n = P::MulAdd(s, k.numerator[0], k.numerator[1]);
  for (int i = 2; i < 7; ++i) n = P::MulAdd(n, s, k.numerator[i]);
  const float num = P::Mul(n, c);
  float d = P::MulAdd(s, k.denominator[0], k.denominator[1]);
  for (int i = 2; i < 4; ++i) d = P::MulAdd(d, s, k.denominator[i]);
  float q;
  if (kEstimated) {
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d)));
    const float q0 = P::Mul(num, r);
    const float e = P::SubMul(num, d, q0);
    q = P::MulAdd(e, r, q0);
  } else {
    q = Separate::Round(num / d);
  }
  return std::fabs(x) < k.bound ? x : q;
}

template <typename P, bool kSubtractive>
float ReferenceExp(float x, const ExpLiterals& k) {
  const float clamped = Clamp(x, k.low, k.high);
  const float n = Clamp(std::floor(P::MulAdd(clamped, k.log2e, k.half)), k.minus127, k.plus127);
  const std::uint32_t bits = (static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) << 23) + 0x3F800000u;
  const float power = testing::FromBits(bits);
  float r;
  if (kSubtractive) {
    r = P::SubMul(clamped, n, k.ln2High);
    r = P::SubMul(r, n, k.ln2Low);
  } else {
    r = P::Add(P::MulAdd(n, k.negatedLn2Low, P::Mul(n, k.negatedLn2High)), clamped);
  }
  float q = P::MulAdd(r, k.polynomial[0], k.polynomial[1]);
  for (int i = 2; i < 5; ++i) q = P::MulAdd(q, r, k.polynomial[i]);
  q = P::MulAdd(q, r, k.half);
  const float qr = P::Mul(q, r);
  const float y = kSubtractive ? P::Add(P::MulAdd(qr, r, k.one), r) : P::Add(P::MulAdd(qr, r, r), k.one);
  return P::Mul(y, power);
}

template <typename P>
float ReferenceInverseDeviation(float variance, const InverseDeviationLiterals& k) {
  const float v = P::Add(variance, _mm_cvtss_f32(k.epsilon));
  const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
  const float t = P::MulAdd(P::Mul(r, r), v, _mm_cvtss_f32(k.minusThree));
  return P::Mul(P::Mul(r, _mm_cvtss_f32(k.minusHalf)), t);
}

// Checks a primitive against the separately rounded steps over the inputs, and that the
// fused steps differ for some of them (so the inputs would expose contraction).
template <typename Primitive, typename SeparateSteps, typename FusedSteps>
void ExpectSeparateRounding(const std::vector<float>& x, Primitive primitive, SeparateSteps separate,
                            FusedSteps fused) {
  const std::vector<float> y = primitive(x);
  std::size_t fusedDiffers = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(Bits(y[i]), Bits(separate(x[i]))) << "x = " << x[i];
    if (Bits(fused(x[i])) != Bits(y[i])) ++fusedDiffers;
  }
  EXPECT_GT(fusedDiffers, 0u);
}

TEST(SeparateRounding, BatchNormalisationForms) {
  // (1 + 2^-12)² = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11; fused, the 2^-24 survives.
  // The values come through memory so that the compiler cannot fold the arithmetic.
  volatile float opaqueA = 1.0f + std::ldexp(1.0f, -12), opaqueProduct = 1.0f + std::ldexp(1.0f, -11);
  const float a = opaqueA, product = opaqueProduct;
  ASSERT_NE(std::fmaf(a, a, -product), 0.0f);
  const __m128 va = Splat(a), vp = Splat(product), minusP = Splat(-product);
  EXPECT_EQ(Bits(_mm_cvtss_f32(NormShift(vp, va, va))), 0u);                  // p - a·a
  EXPECT_EQ(Bits(_mm_cvtss_f32(BatchNormWithoutBias(va, va, minusP))), 0u);   // -p + a·a
  EXPECT_EQ(Bits(_mm_cvtss_f32(FoldedScaleShift(va, va, minusP))), 0u);       // a·a - p
  volatile float opaqueX = std::ldexp(1.0f, -12);
  const __m128 bias = Splat(1.0f), x = Splat(opaqueX);
  EXPECT_EQ(Bits(_mm_cvtss_f32(BatchNormWithBias(x, bias, va, minusP))), 0u);  // (1 + 2^-12)·a - p
}

TEST(SeparateRounding, FastTanh) {
  const TanhLiterals1 k1 = DefaultTanhLiterals1();
  const TanhLiterals4 k4 = DefaultTanhLiterals4();
  const std::vector<float> x = Sweep(-10.0, 10.0, 1.0 / 1024);
  {
    SCOPED_TRACE("exact division");
    const auto separate = [&](float v) { return ReferenceTanh<Separate, false>(v, k1); };
    const auto fused = [&](float v) { return ReferenceTanh<Fused, false>(v, k1); };
    ExpectSeparateRounding(x, OneAtATime([&](float v) { return FastTanhExactDivision(v, k1); }), separate, fused);
    ExpectSeparateRounding(x, FourLanes([&](__m128 v) { return FastTanhExactDivision(v, k4); }), separate, fused);
  }
  {
    SCOPED_TRACE("estimated division");
    const auto separate = [&](float v) { return ReferenceTanh<Separate, true>(v, k1); };
    const auto fused = [&](float v) { return ReferenceTanh<Fused, true>(v, k1); };
    ExpectSeparateRounding(x, OneAtATime([&](float v) { return FastTanh(v, k1); }), separate, fused);
    ExpectSeparateRounding(x, FourLanes([&](__m128 v) { return FastTanh(v, k4); }), separate, fused);
  }
}

TEST(SeparateRounding, FastExp) {
  const ExpLiterals k = DefaultExpLiterals();
  const std::vector<float> x = Sweep(-90.0, 90.0, 1.0 / 512);
  {
    SCOPED_TRACE("subtractive order");
    const auto separate = [&](float v) { return ReferenceExp<Separate, true>(v, k); };
    const auto fused = [&](float v) { return ReferenceExp<Fused, true>(v, k); };
    ExpectSeparateRounding(x, OneAtATime([&](float v) { return FastExpSubtractive(v, k); }), separate, fused);
    ExpectSeparateRounding(x, FourLanes([&](__m128 v) { return FastExpSubtractive(v, k); }), separate, fused);
  }
  {
    SCOPED_TRACE("accumulated order");
    const auto separate = [&](float v) { return ReferenceExp<Separate, false>(v, k); };
    const auto fused = [&](float v) { return ReferenceExp<Fused, false>(v, k); };
    ExpectSeparateRounding(x, OneAtATime([&](float v) { return FastExpAccumulated(v, k); }), separate, fused);
    ExpectSeparateRounding(x, FourLanes([&](__m128 v) { return FastExpAccumulated(v, k); }), separate, fused);
  }
}

TEST(SeparateRounding, InverseDeviation) {
  const InverseDeviationLiterals k = DefaultInverseDeviationLiterals();
  ExpectSeparateRounding(
      Sweep(0.0, 16.0, 1.0 / 1024), FourLanes([&](__m128 v) { return velunor::simd::InverseDeviation(v, k); }),
      [&](float v) { return ReferenceInverseDeviation<Separate>(v, k); },
      [&](float v) { return ReferenceInverseDeviation<Fused>(v, k); });
}

}  // namespace
}  // namespace velunor::simd
