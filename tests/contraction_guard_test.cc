// A product followed by a sum must stay two roundings. The build targets baseline
// x86-64, which has no fused multiply-add, so there the compiler could not fuse even if
// the build allowed contraction (GCC's default for C++ does allow it). The copies of the
// primitives below are compiled for a processor with FMA and have everything inlined
// into them, so they fuse exactly when the build stops passing -ffp-contract=off; they
// must give the bits of the baseline copies and the twice-rounded values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphs/simd/elementwise.h"

namespace velunor::simd {
namespace {

#define VELUNOR_FMA_COPY __attribute__((target("fma"), flatten, noinline))

VELUNOR_FMA_COPY __m128 FoldedScaleShiftOnFma(__m128 x, __m128 s, __m128 u) { return FoldedScaleShift(x, s, u); }
VELUNOR_FMA_COPY __m128 NormShiftOnFma(__m128 beta, __m128 s, __m128 mean) { return NormShift(beta, s, mean); }
VELUNOR_FMA_COPY __m128 BatchNormWithBiasOnFma(__m128 x, __m128 bias, __m128 s, __m128 u) {
  return BatchNormWithBias(x, bias, s, u);
}
VELUNOR_FMA_COPY __m128 BatchNormWithoutBiasOnFma(__m128 x, __m128 s, __m128 u) {
  return BatchNormWithoutBias(x, s, u);
}
VELUNOR_FMA_COPY __m128 InverseDeviationOnFma(__m128 v, const InverseDeviationLiterals& k) {
  return InverseDeviation(v, k);
}
VELUNOR_FMA_COPY __m128 FastTanhOnFma(__m128 x, const TanhLiterals4& k) { return FastTanh(x, k); }
VELUNOR_FMA_COPY __m128 FastTanhExactOnFma(__m128 x, const TanhLiterals4& k) { return FastTanhExactDivision(x, k); }
VELUNOR_FMA_COPY float FastTanhOnFma(float x, const TanhLiterals1& k) { return FastTanh(x, k); }
VELUNOR_FMA_COPY float FastTanhExactOnFma(float x, const TanhLiterals1& k) { return FastTanhExactDivision(x, k); }
VELUNOR_FMA_COPY float FastExpSubtractiveOnFma(float x, const ExpLiterals& k) { return FastExpSubtractive(x, k); }
VELUNOR_FMA_COPY float FastExpAccumulatedOnFma(float x, const ExpLiterals& k) { return FastExpAccumulated(x, k); }

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float First(__m128 v) { return _mm_cvtss_f32(v); }

class ContractionGuard : public testing::Test {
 protected:
  void SetUp() override {
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no fused multiply-add";
  }
};

TEST_F(ContractionGuard, ScaleAndShiftFormsRoundTheProductFirst) {
  // (1 + 2^-12)² = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11, so the twice-rounded
  // a·a - (1 + 2^-11) is 0 and the fused one 2^-24. Read through volatile so that the
  // compiler cannot fold the arithmetic away at compile time.
  volatile float opaqueA = 1.0f + std::ldexp(1.0f, -12);
  volatile float opaqueP = 1.0f + std::ldexp(1.0f, -11);
  const float a = opaqueA, p = opaqueP;
  ASSERT_EQ(std::fma(a, a, -p), std::ldexp(1.0f, -24));
  const __m128 va = Splat(a), vp = Splat(p), minusP = Splat(-p), one = Splat(1.0f);
  const __m128 tiny = Splat(a - 1.0f);  // 2^-12, so (1 + 2^-12)·a - p again
  const float twiceRounded = 0.0f;
  EXPECT_EQ(Bits(First(FoldedScaleShift(va, va, minusP))), Bits(twiceRounded));
  EXPECT_EQ(Bits(First(FoldedScaleShiftOnFma(va, va, minusP))), Bits(twiceRounded));
  EXPECT_EQ(Bits(First(NormShiftOnFma(vp, va, va))), Bits(twiceRounded));  // p - a·a
  EXPECT_EQ(Bits(First(BatchNormWithoutBiasOnFma(va, va, minusP))), Bits(twiceRounded));
  EXPECT_EQ(Bits(First(BatchNormWithBiasOnFma(tiny, one, va, minusP))), Bits(twiceRounded));
}

// Both copies over a sweep of inputs, bit for bit.
template <typename Baseline, typename OnFma>
void ExpectSameBits(const std::vector<float>& inputs, Baseline baseline, OnFma onFma) {
  for (float x : inputs) ASSERT_EQ(Bits(baseline(x)), Bits(onFma(x))) << "x = " << x;
}

std::vector<float> Sweep(double first, double last, double step) {
  std::vector<float> values;
  for (std::int64_t i = 0; first + static_cast<double>(i) * step <= last; ++i) {
    values.push_back(static_cast<float>(first + static_cast<double>(i) * step));
  }
  return values;
}

TEST_F(ContractionGuard, FastExpBothOrders) {
  // Under contraction about one input in a hundred of this sweep changes its bits.
  const ExpLiterals k = DefaultExpLiterals();
  const std::vector<float> x = Sweep(-90.0, 90.0, 1.0 / 512);
  ExpectSameBits(x, [&](float v) { return FastExpSubtractive(v, k); },
                 [&](float v) { return FastExpSubtractiveOnFma(v, k); });
  ExpectSameBits(x, [&](float v) { return FastExpAccumulated(v, k); },
                 [&](float v) { return FastExpAccumulatedOnFma(v, k); });
}

TEST_F(ContractionGuard, FastTanhBothDivisions) {
  const TanhLiterals4 k4 = DefaultTanhLiterals4();
  const TanhLiterals1 k1 = DefaultTanhLiterals1();
  const std::vector<float> x = Sweep(-10.0, 10.0, 1.0 / 1024);
  ExpectSameBits(x, [&](float v) { return FastTanh(v, k1); }, [&](float v) { return FastTanhOnFma(v, k1); });
  ExpectSameBits(x, [&](float v) { return FastTanhExactDivision(v, k1); },
                 [&](float v) { return FastTanhExactOnFma(v, k1); });
  ExpectSameBits(x, [&](float v) { return First(FastTanh(Splat(v), k4)); },
                 [&](float v) { return First(FastTanhOnFma(Splat(v), k4)); });
  ExpectSameBits(x, [&](float v) { return First(FastTanhExactDivision(Splat(v), k4)); },
                 [&](float v) { return First(FastTanhExactOnFma(Splat(v), k4)); });
}

TEST_F(ContractionGuard, InverseDeviation) {
  const InverseDeviationLiterals k = DefaultInverseDeviationLiterals();
  ExpectSameBits(Sweep(0.0, 16.0, 1.0 / 1024), [&](float v) { return First(InverseDeviation(Splat(v), k)); },
                 [&](float v) { return First(InverseDeviationOnFma(Splat(v), k)); });
}

}  // namespace
}  // namespace velunor::simd
