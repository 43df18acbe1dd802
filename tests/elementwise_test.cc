// The elementwise primitives at their edges, over dense sweeps, and in their scalar and
// four-lane forms side by side.
#include "graphs/simd/elementwise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "testing/support/four_lanes.h"
#include "weights/literal_bits.h"

namespace velunor::simd {
namespace {

using testing::Bits;
using testing::FourAtATime;
using testing::FourLanes;
using testing::FromBits;
using testing::OneAtATime;
using testing::Sweep;
using testing::UlpDistance;

// Edge results are compared as bit patterns, because == holds +0 and -0 equal and a NaN unequal
// even to itself. The sign is the top bit, so each pair here differs by 0x80000000.
constexpr std::uint32_t kPlusZero = 0x00000000, kMinusZero = 0x80000000;
constexpr std::uint32_t kQuietNaN = 0x7FC00000, kNegativeNaN = 0xFFC00000;
constexpr std::uint32_t kPlusInfinity = 0x7F800000, kMinusInfinity = 0xFF800000;
constexpr std::uint32_t kPlusOne = 0x3F800000, kMinusOne = 0xBF800000;

using Batch = std::function<std::vector<float>(const std::vector<float>&)>;

// One variant of a primitive behind a common signature: a batch of floats in, a batch out. Tests
// can then put the scalar and the four-lane variants through the same inputs and index the results
// alike.
struct Form {
  std::string name;
  Batch run;
};

// Going through bit patterns gives NaNs of a chosen sign, signed zeros and the smallest subnormals
// exactly, which decimal literals make awkward or impossible.
std::vector<float> Floats(const std::vector<std::uint32_t>& bits) {
  std::vector<float> values;
  for (std::uint32_t b : bits) values.push_back(FromBits(b));
  return values;
}

// ---- max, min and ReLU ----

TEST(MaxMin, ReturnTheSecondOperandUnlessTheFirstIsStrictlyBeyondIt) {
  struct Case {
    std::uint32_t a, b, max, min;
  };
  // The expected values follow from a > b ? a : b for the maximum and a < b ? a : b for the
  // minimum. With a = NaN and b = 1 the comparison is false, so both give 1; with the operands
  // exchanged both give NaN. Operand order is thus part of the contract, and callers that want NaN
  // replaced must pass it first.
  const Case cases[] = {
      {kQuietNaN, kPlusOne, kPlusOne, kPlusOne},        // NaN first: the second
      {kPlusOne, kQuietNaN, kQuietNaN, kQuietNaN},      // NaN second: NaN
      {kPlusZero, kMinusZero, kMinusZero, kMinusZero},  // equal zeros: the second
      {kMinusZero, kPlusZero, kPlusZero, kPlusZero},
      {0x40000000 /* 2 */, kPlusOne, 0x40000000, kPlusOne},
      {kPlusOne, 0x40000000, 0x40000000, kPlusOne},
      {kMinusInfinity, kPlusInfinity, kPlusInfinity, kMinusInfinity},
  };
  for (const Case& c : cases) {
    const float a = FromBits(c.a), b = FromBits(c.b);
    SCOPED_TRACE(::testing::Message() << std::hex << "a=0x" << c.a << " b=0x" << c.b);
    EXPECT_EQ(Bits(Max(a, b)), c.max);
    EXPECT_EQ(Bits(Min(a, b)), c.min);
    // The four-lane overloads must follow the same rule as the scalar ones; the operands are
    // splats, so looking at the lowest lane is enough.
    EXPECT_EQ(Bits(_mm_cvtss_f32(Max(Splat(a), Splat(b)))), c.max);
    EXPECT_EQ(Bits(_mm_cvtss_f32(Min(Splat(a), Splat(b)))), c.min);
  }
}

TEST(Relu, PassesPositiveValuesAndGivesPlusZeroForEverythingElse) {
  struct Case {
    std::uint32_t x, expected;
  };
  // 0x80000001 and 0x00000001 are the subnormals nearest zero. The negative one must become +0
  // while the positive one passes unchanged, so flushing subnormals to zero would fail here.
  // Negative zero has to lose its sign, which only the comparison by bits can show.
  const Case cases[] = {
      {kMinusZero, kPlusZero},     {kQuietNaN, kPlusZero},   {kNegativeNaN, kPlusZero},
      {kMinusInfinity, kPlusZero}, {kMinusOne, kPlusZero},   {0x80000001, kPlusZero},
      {kPlusZero, kPlusZero},      {0x00000001, 0x00000001}, {0x40200000, 0x40200000},
      {kPlusInfinity, kPlusInfinity},
  };
  std::vector<std::uint32_t> inputs;
  for (const Case& c : cases) inputs.push_back(c.x);
  // The results keep the order of the inputs, so four[i] belongs to cases[i] just as the scalar
  // call does.
  const std::vector<float> four = FourAtATime(Floats(inputs), [](__m128 x) { return Relu(x); });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << std::hex << "x=0x" << cases[i].x);
    EXPECT_EQ(Bits(Relu(FromBits(cases[i].x))), cases[i].expected);
    EXPECT_EQ(Bits(four[i]), cases[i].expected);
  }
}

// ---- batch normalisation ----

TEST(BatchNormalisation, FollowsTheWrittenStepsAndEndsInRelu) {
  // The small whole numbers make every step exact, so the expectations need no tolerance: the
  // scale is 2·0.5 = 1 and the shift subtracts scale times mean from the first argument.
  const __m128 s = NormScale(Splat(2.0f), Splat(0.5f));     // 1
  const __m128 u = NormShift(Splat(3.0f), s, Splat(1.0f));  // 3 - 1·1 = 2
  EXPECT_EQ(_mm_cvtss_f32(s), 1.0f);
  EXPECT_EQ(_mm_cvtss_f32(u), 2.0f);

  // Four different elements in one call.
  const __m128 x = _mm_setr_ps(1.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), -2.0f);
  alignas(16) float y[4];
  // Lane by lane: (1 + 1)·1 + 2 = 4; (1 - 5)·1 + 2 = -2, which ReLU turns into +0; NaN becomes +0;
  // (1 - 2)·1 + 2 = 1.
  Store4(y, BatchNormWithBias(x, Splat(1.0f), s, u));  // (1 + x)·1 + 2
  EXPECT_EQ(y[0], 4.0f);
  EXPECT_EQ(Bits(y[1]), kPlusZero);
  EXPECT_EQ(Bits(y[2]), kPlusZero);  // NaN in, +0 out
  EXPECT_EQ(y[3], 1.0f);
  // The last lane tells the two forms apart: without the bias, -2·1 + 2 is 0, where the form above
  // gave 1.
  Store4(y, BatchNormWithoutBias(x, s, u));  // x·1 + 2
  EXPECT_EQ(y[0], 3.0f);
  EXPECT_EQ(Bits(y[1]), kPlusZero);
  EXPECT_EQ(Bits(y[2]), kPlusZero);
  EXPECT_EQ(Bits(y[3]), kPlusZero);
  // The shift is added as given, so a subtraction is passed as a negative shift: 1·2 - 1 = 1, and
  // -2·2 - 1 = -5 ends as +0.
  Store4(y, FoldedScaleShift(x, Splat(2.0f), Splat(-1.0f)));  // x·2 - 1
  EXPECT_EQ(y[0], 1.0f);
  EXPECT_EQ(Bits(y[1]), kPlusZero);
  EXPECT_EQ(Bits(y[2]), kPlusZero);
  EXPECT_EQ(Bits(y[3]), kPlusZero);
}

TEST(BatchNormalisation, AddsTheBiasBeforeScaling) {
  // bias + x rounds to 1, so (bias + x)·s is exactly 3; bias·s + x·s would round up.
  const float x = std::ldexp(1.0f, -24);
  // 1 + 2^-24 lies halfway between 1 and the next float and rounds to the even neighbour, 1, so
  // the bias swallows x before the scaling.
  const __m128 y = BatchNormWithBias(Splat(x), Splat(1.0f), Splat(3.0f), _mm_setzero_ps());
  EXPECT_EQ(_mm_cvtss_f32(y), 3.0f);
  // Shows that the chosen x can tell the orders apart. Scaled separately, x adds 3·2^-24, which is
  // three quarters of the spacing 2^-22 between floats near 3, so the sum rounds up to 3 + 2^-22.
  EXPECT_NE(1.0f * 3.0f + x * 3.0f, 3.0f);
}

// ---- fast tanh ----

const std::vector<Form>& TanhForms() {
  // The literals are static because the lambdas use them without capturing them and the forms live
  // until the program ends. The order of the list matters: the four accessors below pick their
  // form by index.
  static const TanhLiterals1 k1 = DefaultTanhLiterals1();
  static const TanhLiterals4 k4 = DefaultTanhLiterals4();
  static const std::vector<Form> forms = {
      {"scalar, estimated division", OneAtATime([](float x) { return FastTanh(x, k1); })},
      {"scalar, exact division", OneAtATime([](float x) { return FastTanhExactDivision(x, k1); })},
      {"four lanes, estimated division", FourLanes([](__m128 x) { return FastTanh(x, k4); })},
      {"four lanes, exact division", FourLanes([](__m128 x) { return FastTanhExactDivision(x, k4); })},
  };
  return forms;
}
const Form& ScalarEstimated() { return TanhForms()[0]; }
const Form& ScalarExact() { return TanhForms()[1]; }
const Form& FourLaneEstimated() { return TanhForms()[2]; }
const Form& FourLaneExact() { return TanhForms()[3]; }

TEST(FastTanh, ReturnsItsInputBitForBitBelowTheBound) {
  // For a positive finite float, subtracting one from its bits gives the next smaller float, so
  // this is the largest input still returned unchanged. Setting the top bit gives its negative
  // counterpart.
  const std::uint32_t justBelow = literal_bits::kTanhSmallBound - 1;
  const std::vector<float> x = Floats({kPlusZero, kMinusZero, 0x00000001, 0x80000001, 0x0DA24260 /* 1e-30 */,
                                       0x3727C5AC /* 1e-5 */, 0xB727C5AC, justBelow, justBelow | 0x80000000});
  for (const Form& form : TanhForms()) {
    SCOPED_TRACE(form.name);
    const std::vector<float> y = form.run(x);
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(Bits(y[i]), Bits(x[i])) << std::hex << Bits(x[i]);
    }
  }
}

TEST(FastTanh, UsesTheRationalFunctionAtTheBound) {
  const float bound = FromBits(literal_bits::kTanhSmallBound);
  const std::vector<float> x = {bound, -bound};
  // tanh(0.0004) lies about 0.7 units in the last place below 0.0004; the rational
  // function with a correctly rounded division lands three units below.
  const std::vector<float> exact = {FromBits(0x39D1B714), FromBits(0xB9D1B714)};
  for (const Form& form : TanhForms()) {
    SCOPED_TRACE(form.name);
    const std::vector<float> y = form.run(x);
    for (std::size_t i = 0; i < x.size(); ++i) {
      // A changed bit pattern proves that the bound itself already takes the rational path, so the
      // small-argument comparison has to be strict.
      EXPECT_NE(Bits(y[i]), Bits(x[i]));
      EXPECT_LE(UlpDistance(y[i], exact[i]), 4);
    }
  }
  // A correctly rounded division has a single right result, so the exact forms are pinned to their
  // bits: the scalar one at +bound, the four-lane one at -bound. The estimated forms only get the
  // tolerance above.
  EXPECT_EQ(Bits(ScalarExact().run(x)[0]), 0x39D1B714u);
  EXPECT_EQ(Bits(FourLaneExact().run(x)[1]), 0xB9D1B714u);
}

TEST(FastTanh, ExactDivisionGivesExactlyOneFromNineOutward) {
  // The next float after 9 and the largest finite one check that nothing beyond the clamp leaks
  // into the quotient, neither one step past it nor near overflow.
  const std::vector<float> positive = {9.0f, std::nextafter(9.0f, 10.0f), 9.5f, 100.0f,
                                       std::numeric_limits<float>::max(), FromBits(kPlusInfinity)};
  std::vector<float> x = positive;
  for (float v : positive) x.push_back(-v);
  // A maximum returns its second operand when the first is NaN, as the MaxMin test pins down, so
  // NaN ends at the lower bound whatever its own sign, and the result is -1.
  x.push_back(FromBits(kQuietNaN));  // NaN: the value at -9
  x.push_back(FromBits(kNegativeNaN));
  for (const Form* form : {&ScalarExact(), &FourLaneExact()}) {
    SCOPED_TRACE(form->name);
    const std::vector<float> y = form->run(x);
    for (std::size_t i = 0; i < x.size(); ++i) {
      // The six positive inputs come first; the negated ones and the two NaNs after them must all
      // give -1.
      const bool plus = i < positive.size();
      EXPECT_EQ(Bits(y[i]), plus ? kPlusOne : kMinusOne) << "x = " << x[i];
    }
  }
}

TEST(FastTanh, NonFiniteInputsTakeTheValuesAtTheClampBounds) {
  const std::vector<float> x =
      Floats({kQuietNaN, kNegativeNaN, kMinusInfinity, kPlusInfinity, literal_bits::kMinusNine, literal_bits::kNine});
  for (const Form& form : TanhForms()) {
    SCOPED_TRACE(form.name);
    const std::vector<float> y = form.run(x);
    // The last two inputs are the clamp bounds themselves and serve as yardsticks. This way the
    // test also fits the estimated division, whose value at 9 need not be exactly 1.
    const std::uint32_t atMinusNine = Bits(y[4]), atNine = Bits(y[5]);
    EXPECT_EQ(Bits(y[0]), atMinusNine);
    EXPECT_EQ(Bits(y[1]), atMinusNine);
    EXPECT_EQ(Bits(y[2]), atMinusNine);
    EXPECT_EQ(Bits(y[3]), atNine);
    // The two results may differ in the sign bit alone.
    EXPECT_EQ(atMinusNine ^ atNine, 0x80000000u);  // odd
  }
}

TEST(FastTanh, OfOneHalf) {
  // Ties the bit pattern used below to a readable decimal, so a mistyped constant is noticed here
  // and not blamed on the primitive.
  EXPECT_EQ(FromBits(0x3EEC9A9F), 0.462117165f);
  for (const Form* form : {&ScalarExact(), &FourLaneExact()}) {
    EXPECT_EQ(Bits(form->run({0.5f})[0]), 0x3EEC9A9Fu) << form->name;
  }
  for (const Form* form : {&ScalarEstimated(), &FourLaneEstimated()}) {
    EXPECT_LE(UlpDistance(form->run({0.5f})[0], FromBits(0x3EEC9A9F)), 1) << form->name;
  }
}

TEST(FastTanh, StaysCloseToTanhAndIsOdd) {
  const std::vector<float> x = Sweep(-12.0, 12.0, 1.0 / 4096);
  std::vector<float> negated;
  for (float v : x) negated.push_back(-v);
  for (const Form& form : TanhForms()) {
    SCOPED_TRACE(form.name);
    const std::vector<float> y = form.run(x), yNegated = form.run(negated);
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      // The reference is computed in double, so its own rounding does not count. An absolute error
      // suits tanh, whose values stay within -1 and 1.
      worst = std::max(worst, std::fabs(y[i] - std::tanh(static_cast<double>(x[i]))));
      // Oddness is exact, not approximate: negating the input may flip nothing but the sign bit,
      // and that includes zero.
      ASSERT_EQ(Bits(yNegated[i]), Bits(y[i]) ^ 0x80000000u) << "x = " << x[i];
    }
    EXPECT_LT(worst, 1e-6);
  }
}

TEST(FastTanh, ScalarAndFourLaneFormsAgreeAndTheDivisionsDiffer) {
  // The sweep runs past 9 on both sides, so it covers the clamped range as well as the rational
  // function; the values appended below add what a regular sweep cannot reach.
  std::vector<float> x = Sweep(-10.0, 10.0, 1.0 / 8192);
  for (float v : Floats({kQuietNaN, kPlusInfinity, kMinusInfinity, kMinusZero, literal_bits::kTanhSmallBound})) {
    x.push_back(v);
  }
  const std::vector<float> estimated1 = ScalarEstimated().run(x), estimated4 = FourLaneEstimated().run(x);
  const std::vector<float> exact1 = ScalarExact().run(x), exact4 = FourLaneExact().run(x);
  std::size_t divisionsDiffer = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(Bits(estimated1[i]), Bits(estimated4[i])) << "x = " << x[i];
    ASSERT_EQ(Bits(exact1[i]), Bits(exact4[i])) << "x = " << x[i];
    // Where the divisions disagree, they may do so by four units in the last place at most. The
    // count is kept because the final check wants at least one disagreement; without any, the
    // comparisons could not tell whether a form used the wrong division.
    if (Bits(estimated4[i]) != Bits(exact4[i])) {
      ++divisionsDiffer;
      ASSERT_LE(UlpDistance(estimated4[i], exact4[i]), 4) << "x = " << x[i];
    }
  }
  EXPECT_GT(divisionsDiffer, 0u);
}

// ---- fast exp ----

const std::vector<Form>& ExpForms() {
  // Static for the same reason as the tanh literals. The list puts both scalar forms before the
  // four-lane ones, and the order comparison further down relies on that: entries 0 and 2 share
  // the subtractive order, 1 and 3 the accumulated one.
  static const ExpLiterals k = DefaultExpLiterals();
  static const std::vector<Form> forms = {
      {"scalar, subtractive order", OneAtATime([](float x) { return FastExpSubtractive(x, k); })},
      {"scalar, accumulated order", OneAtATime([](float x) { return FastExpAccumulated(x, k); })},
      {"four lanes, subtractive order", FourLanes([](__m128 x) { return FastExpSubtractive(x, k); })},
      {"four lanes, accumulated order", FourLanes([](__m128 x) { return FastExpAccumulated(x, k); })},
  };
  return forms;
}

TEST(FastExp, EdgeValues) {
  struct Case {
    float x;
    std::uint32_t expected;
  };
  const float nan = FromBits(kQuietNaN), negativeNaN = FromBits(kNegativeNaN);
  const float inf = FromBits(kPlusInfinity);
  // NaN of either sign gives +0, the same as minus infinity, so it does not travel on through an
  // exponential. The finite entries close to -87.69 and 88.73 sit just outside the range, and the
  // pair checked after the loop sits just inside it.
  const Case cases[] = {
      {0.0f, kPlusOne},        {-0.0f, kPlusOne},        {1.0f, 0x402DF854 /* 2.71828175 */},
      {nan, kPlusZero},        {negativeNaN, kPlusZero}, {-inf, kPlusZero},
      {-1000.0f, kPlusZero},   {-87.8f, kPlusZero},      {-87.69f, kPlusZero},
      {88.73f, kPlusInfinity}, {88.8f, kPlusInfinity},   {1000.0f, kPlusInfinity},
      {inf, kPlusInfinity},
  };
  std::vector<float> x;
  for (const Case& c : cases) x.push_back(c.x);
  for (const Form& form : ExpForms()) {
    SCOPED_TRACE(form.name);
    const std::vector<float> y = form.run(x);
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(Bits(y[i]), cases[i].expected) << "x = " << x[i];
    }
    // Just inside the range on either side the result is neither zero nor infinite.
    const std::vector<float> inside = form.run({-87.68f, 88.72f});
    EXPECT_GT(inside[0], 0.0f);
    // This comparison is also false for NaN, so it demands more than the absence of infinity.
    EXPECT_LT(inside[1], inf);
  }
}

TEST(FastExp, IsExactlyZeroBelowAndInfiniteAboveItsRange) {
  // -87.6832 is just below -126.5·ln 2. The true exponential there is about 8.3e-39, a subnormal
  // and not zero, so this cut-off belongs to the fast exp and not to the float format. The upper
  // sweep starts just above 128·ln 2, about 88.7228, where the true value exceeds the largest
  // float.
  const std::vector<float> below = Sweep(-200.0, -87.6832, 1.0 / 1024);
  const std::vector<float> above = Sweep(88.7229, 200.0, 1.0 / 1024);
  for (const Form& form : ExpForms()) {
    SCOPED_TRACE(form.name);
    for (float y : form.run(below)) {
      ASSERT_EQ(Bits(y), kPlusZero);
    }
    for (float y : form.run(above)) {
      ASSERT_EQ(Bits(y), kPlusInfinity);
    }
  }
}

TEST(FastExp, StaysWithinTenMillionthsOfExpAndTheOrdersDifferInTheLastBits) {
  // The ends stay clear of both cut-offs, since a result of zero or infinity would make the
  // relative error meaningless.
  const std::vector<float> x = Sweep(-80.0, 88.0, 1e-4);
  std::vector<std::vector<float>> y;
  for (const Form& form : ExpForms()) {
    SCOPED_TRACE(form.name);
    y.push_back(form.run(x));
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double exact = std::exp(static_cast<double>(x[i]));
      // The error is relative because the results run from about 1.8e-35 to 1.7e38; an absolute
      // bound would say nothing at one end or be unreachable at the other.
      worst = std::max(worst, std::fabs(y.back()[i] - exact) / exact);
    }
    EXPECT_LT(worst, 1e-5);
  }
  std::size_t ordersDiffer = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Within one order the scalar and four-lane forms must agree to the bit, so code may switch
    // between them, for instance for the elements left over after groups of four.
    ASSERT_EQ(Bits(y[0][i]), Bits(y[2][i])) << "subtractive, x = " << x[i];
    ASSERT_EQ(Bits(y[1][i]), Bits(y[3][i])) << "accumulated, x = " << x[i];
    if (Bits(y[0][i]) != Bits(y[1][i])) ++ordersDiffer;
  }
  // More than a tenth of the inputs must tell the two orders apart, so a mix-up would show in any
  // bit-for-bit comparison over a fair number of values.
  EXPECT_GT(ordersDiffer, x.size() / 10);
}

// ---- inverse deviation ----

TEST(InverseDeviation, IsOneOverTheRootOfVariancePlusEpsilon) {
  const InverseDeviationLiterals k = DefaultInverseDeviationLiterals();
  // The expected value is 1/sqrt(0.001), so at zero variance epsilon alone keeps the result
  // finite.
  EXPECT_NEAR(_mm_cvtss_f32(InverseDeviation(_mm_setzero_ps(), k)), 31.6228f, 1e-4f);
  std::vector<float> variance = Sweep(0.0, 64.0, 1.0 / 512);
  for (float v : {1e-6f, 1e3f, 1e6f, 1e12f}) variance.push_back(v);
  const std::vector<float> y = FourAtATime(variance, [&k](__m128 v) { return InverseDeviation(v, k); });
  const float epsilon = FromBits(literal_bits::kEpsilon);
  for (std::size_t i = 0; i < variance.size(); ++i) {
    // Variance and epsilon are added in float before widening, so the rounding of that sum is not
    // charged to the primitive. At 1e12 epsilon vanishes in the sum altogether.
    const double exact = 1.0 / std::sqrt(static_cast<double>(variance[i] + epsilon));
    // The tolerance scales with the result: about 1.6e-5 at zero variance, where the value is near
    // 31.6, and 5e-13 at a variance of 1e12, where it is near 1e-6.
    ASSERT_NEAR(y[i], exact, 5e-7 * exact) << "variance = " << variance[i];
  }
}

// ---- literals from memory ----

// A literal pool laid out as the loaders read it: splats 16 bytes apart, singles 4.
struct TanhPool {
  // The alignment applies to each array in this declaration, and every row of four floats fills 16
  // bytes, so the rows of the two coefficient tables are aligned as well.
  alignas(16) float absMask[4], bound[4], minusNine[4], nine[4], numerator[7][4], denominator[4][4];
  float numeratorSingles[7], denominatorSingles[4];

  TanhPool() {
    namespace b = literal_bits;
    const auto splat = [](float* to, std::uint32_t bits) {
      for (int lane = 0; lane < 4; ++lane) to[lane] = FromBits(bits);
    };
    splat(absMask, b::kAbsMask);
    splat(bound, b::kTanhSmallBound);
    splat(minusNine, b::kMinusNine);
    splat(nine, b::kNine);
    for (int i = 0; i < 7; ++i) {
      splat(numerator[i], b::kTanhNumerator[i]);
      numeratorSingles[i] = FromBits(b::kTanhNumerator[i]);
    }
    for (int i = 0; i < 4; ++i) {
      splat(denominator[i], b::kTanhDenominator[i]);
      denominatorSingles[i] = FromBits(b::kTanhDenominator[i]);
    }
  }
  TanhLiterals4 Load4() const {
    return LoadTanhLiterals4(absMask, bound, minusNine, nine, numerator[0], denominator[0]);
  }
  // The mask and the bounds come from the same splat arrays as in Load4, but the coefficients come
  // from the packed singles. A test that alters a coefficient has to change both tables for the
  // two loaders to stay in step.
  TanhLiterals1 Load1() const {
    return LoadTanhLiterals1(absMask, bound, minusNine, nine, numeratorSingles, denominatorSingles);
  }
};

TEST(Literals, TheLoadersReadThePoolAndTheResultsFollowIt) {
  TanhPool pool;
  const std::vector<float> x = Sweep(-10.0, 10.0, 1.0 / 64);
  const TanhLiterals4 defaults4 = DefaultTanhLiterals4();
  const TanhLiterals1 defaults1 = DefaultTanhLiterals1();
  // Loaded while the pool still holds the default bits, so results must equal those of the
  // built-in literals. The later steps call the loaders again after each change to the pool.
  const TanhLiterals4 loaded4 = pool.Load4();
  const TanhLiterals1 loaded1 = pool.Load1();
  const std::vector<float> a = FourAtATime(x, [&](__m128 v) { return FastTanh(v, loaded4); });
  const std::vector<float> b = FourAtATime(x, [&](__m128 v) { return FastTanh(v, defaults4); });
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(Bits(a[i]), Bits(b[i]));
    ASSERT_EQ(Bits(FastTanhExactDivision(x[i], loaded1)), Bits(FastTanhExactDivision(x[i], defaults1)));
  }

  // A pool whose upper clamp is 2 clamps there: tanh(5) becomes the value at 2.
  for (float& lane : pool.nine) lane = 2.0f;
  // The right-hand side uses the default literals at 2, which lies inside their clamp, so equal
  // bits mean that only the clamp has moved.
  EXPECT_EQ(Bits(_mm_cvtss_f32(FastTanh(Splat(5.0f), pool.Load4()))),
            Bits(_mm_cvtss_f32(FastTanh(Splat(2.0f), defaults4))));
  EXPECT_EQ(Bits(FastTanhExactDivision(5.0f, pool.Load1())), Bits(FastTanhExactDivision(2.0f, defaults1)));
  // A pool whose small-argument bound is 1 returns 0.5 itself.
  for (float& lane : pool.bound) lane = 1.0f;
  // The upper clamp of 2 is still in the pool but does not matter: 0.5 is below the new bound of 1
  // and comes back unchanged.
  EXPECT_EQ(_mm_cvtss_f32(FastTanh(Splat(0.5f), pool.Load4())), 0.5f);
  EXPECT_EQ(FastTanhExactDivision(0.5f, pool.Load1()), 0.5f);

  // An epsilon of 0.25 gives an inverse deviation of 2 for a variance of 0.
  alignas(16) float epsilon[4], minusThree[4], minusHalf[4];
  for (int lane = 0; lane < 4; ++lane) {
    epsilon[lane] = 0.25f;
    minusThree[lane] = FromBits(literal_bits::kMinusThree);
    minusHalf[lane] = FromBits(literal_bits::kMinusHalf);
  }
  // Only epsilon departs from the defaults: 1/sqrt(0 + 0.25) = 2. A loader that ignored its first
  // argument would give about 31.6 instead.
  const InverseDeviationLiterals k = LoadInverseDeviationLiterals(epsilon, minusThree, minusHalf);
  EXPECT_NEAR(_mm_cvtss_f32(InverseDeviation(_mm_setzero_ps(), k)), 2.0f, 1e-6f);
}

}  // namespace
}  // namespace velunor::simd
