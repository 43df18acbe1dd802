/*
 * Takes the input frames through a shared hidden layer (dense product, bias, fast tanh) and then
 * through four heads that read it. Heads A and B use dense products, heads C and D one dot product
 * per frame; each result gets a bias, goes through the fast exp in its head's order and is offset,
 * with B and D squared at the end. Regrouping a float sum or product here changes its rounding,
 * and with it the match to the bit.
 */
#include "testing/reference/durnn_reference.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "graphs/durnn_plan.h"
#include "weights/durnn_layout.h"
#include "weights/image_regions.h"
#include "weights/literal_bits.h"

namespace velunor::reference {
namespace {

using namespace durnn_plan;
using literal_bits::AsFloat;

const float* At(const unsigned char* imageBase, std::size_t offset) {
  return reinterpret_cast<const float*>(imageBase + image::kDurnn.imageOffset + offset);
}

// The second operand unless the first is strictly greater (smaller).
float Max(float a, float b) { return a > b ? a : b; }
float Min(float a, float b) { return a < b ? a : b; }

// NaN fails the comparison in Max, so it comes out as the low bound.
float Clamp(float x, std::uint32_t lowBits, std::uint32_t highBits) {
  return Min(Max(x, AsFloat(lowBits)), AsFloat(highBits));
}

// The estimate's relative error is at most 1.5 * 2^-12, and its exact bits can differ between
// processor makers.
float ReciprocalEstimate(float d) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d))); }

float PowerOfTwo(float n) {
  // Adds n to the exponent field of 1.0: n = 3 gives 0x41000000, which is 8.0. n = -127 leaves all
  // bits zero, so the result is 0.0; n must stay within -127 to 127.
  const std::uint32_t bits =
      (static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) << 23) + literal_bits::kOne;
  return AsFloat(bits);
}

double DoubleDot(const float* w, const float* h) {
  double sum = 0.0;
  for (int i = 0; i < kHiddenUnits; ++i) sum += static_cast<double>(w[i]) * h[i];
  return sum;
}

// Needs kHiddenUnits to be a multiple of 8, or the last pass reads past both vectors.
float EightLaneDot(const float* w, const float* h) {
  float acc[8] = {};
  for (int i = 0; i < kHiddenUnits; i += 8) {
    for (int l = 0; l < 8; ++l) acc[l] = acc[l] + w[i + l] * h[i + l];
  }
  // Lanes 4 to 7 fold onto 0 to 3, then the odd and the even sums are joined; another order could
  // round differently.
  float s[4];
  for (int l = 0; l < 4; ++l) s[l] = acc[l + 4] + acc[l];
  return (s[3] + s[1]) + (s[2] + s[0]);
}

float Dot(DotProduct kind, const float* w, const float* h) {
  return kind == DotProduct::kEightLanes ? EightLaneDot(w, h) : static_cast<float>(DoubleDot(w, h));
}

float Square(float v) { return v * v; }

}  // namespace

float ReferenceFastTanh(float x) {
  const float c = Clamp(x, literal_bits::kMinusNine, literal_bits::kNine);
  const float s = c * c;
  float n = s * AsFloat(literal_bits::kTanhNumerator[0]) + AsFloat(literal_bits::kTanhNumerator[1]);
  for (int i = 2; i < 7; ++i) n = n * s + AsFloat(literal_bits::kTanhNumerator[i]);
  const float numerator = n * c;
  float d = s * AsFloat(literal_bits::kTanhDenominator[0]) + AsFloat(literal_bits::kTanhDenominator[1]);
  for (int i = 2; i < 4; ++i) d = d * s + AsFloat(literal_bits::kTanhDenominator[i]);
  // One correction step follows the estimate: with numerator 2, d = 4 and r = 0.2499, q0 is
  // 0.4998, the remainder e is 0.0008, and q becomes 0.49999992.
  const float r = ReciprocalEstimate(d);
  const float q0 = numerator * r;
  const float e = numerator - d * q0;
  const float q = e * r + q0;
  // Tests the unclamped x, so inputs below the bound come back unchanged, signed zero included;
  // NaN fails the test and gets the quotient for the low clamp bound.
  return std::fabs(x) < AsFloat(literal_bits::kTanhSmallBound) ? x : q;
}

float ReferenceFastExp(float x, ExpOrder order) {
  using namespace literal_bits;
  const float clamped = Clamp(x, kExpLow, kExpHigh);
  // Splits x into n * ln 2 + r with n the nearest integer: x = 1 gives floor(1.94) = 1 and r =
  // 0.307, and e^0.307 * 2 is about 2.718.
  const float k = std::floor(clamped * AsFloat(kLog2e) + AsFloat(kHalf));
  const float n = Clamp(k, kMinus127, kPlus127);
  float r;
  if (order == ExpOrder::kSubtractive) {
    r = clamped - n * AsFloat(kLn2High);
    r = r - n * AsFloat(kLn2Low);
  } else {
    // Both ln 2 parts are summed before clamped is added, which can round differently from the two
    // successive subtractions.
    r = (n * AsFloat(kNegatedLn2Low) + n * AsFloat(kNegatedLn2High)) + clamped;
  }
  float q = r * AsFloat(kExpPolynomial[0]) + AsFloat(kExpPolynomial[1]);
  for (int i = 2; i < 5; ++i) q = q * r + AsFloat(kExpPolynomial[i]);
  q = q * r + AsFloat(kHalf);
  const float y = order == ExpOrder::kSubtractive ? ((q * r) * r + AsFloat(kOne)) + r
                                                  : ((q * r) * r + r) + AsFloat(kOne);
  return y * PowerOfTwo(n);
}

DurnnWeights DurnnWeightsIn(const unsigned char* imageBase) {
  using namespace durnn_layout;
  // The initializers are positional: headBMatrix precedes headAMatrix in the struct, so kWB comes
  // before kWA.
  return DurnnWeights{At(imageBase, kWH), At(imageBase, kWB), At(imageBase, kWA), At(imageBase, kBH),
                      At(imageBase, kWC), At(imageBase, kWD), At(imageBase, kBB)};
}

std::vector<float> DurnnReference(const DurnnWeights& weights, const float* input,
                                  const DurnnProducts& products, HeadExpOrders orders,
                                  DurnnIntermediates* intermediates) {
  const float headCBias = AsFloat(durnn_layout::kCcBits);
  const float headDBias = AsFloat(durnn_layout::kCdBits);
  const float pointOne = AsFloat(durnn_layout::kPointOneBits);
  const float five = AsFloat(durnn_layout::kFiveBits);
  const float one = AsFloat(literal_bits::kOne);

  std::vector<float> hidden(kFrames * kHiddenUnits);
  products.dense(input, weights.hiddenMatrix, hidden.data(), kFrames, kInputChannels, kHiddenUnits);
  for (int t = 0; t < kFrames; ++t) {
    for (int j = 0; j < kHiddenUnits; ++j) {
      float& value = hidden[t * kHiddenUnits + j];
      value = ReferenceFastTanh(weights.hiddenBias[j] + value);
    }
  }
  std::vector<float> headA(kFrames * kHeadAWidth), headB(kFrames * kHeadBWidth);
  products.dense(hidden.data(), weights.headAMatrix, headA.data(), kFrames, kHiddenUnits, kHeadAWidth);
  products.dense(hidden.data(), weights.headBMatrix, headB.data(), kFrames, kHiddenUnits, kHeadBWidth);

  std::vector<float> output(kFrames * kOutputChannels);
  std::vector<float> headCExp(kFrames), headDExp(kFrames);
  for (int t = 0; t < kFrames; ++t) {
    const float* h = hidden.data() + t * kHiddenUnits;
    float* row = output.data() + t * kOutputChannels;
    for (int j = 0; j < kHeadAWidth; ++j) {
      // The biases are added on the fly, so headA and headB still hold the bare products when the
      // intermediates are copied.
      const float bias = AsFloat(durnn_layout::kHeadABiasBits[j]);
      row[kHeadAChannel + j] = ReferenceFastExp(headA[t * kHeadAWidth + j] + bias, orders.headA) + one;
    }
    for (int j = 0; j < kHeadBWidth; ++j) {
      const float e = ReferenceFastExp(weights.headBBias[j] + headB[t * kHeadBWidth + j], orders.headB);
      row[kHeadBChannel + j] = Square(e + pointOne);
    }
    const float c = Dot(products.dot, weights.headCVector, h) + headCBias;
    headCExp[t] = ReferenceFastExp(c, orders.headC);
    row[kHeadCChannel] = headCExp[t] + five;
    const float d = Dot(products.dot, weights.headDVector, h) + headDBias;
    headDExp[t] = ReferenceFastExp(d, orders.headD);
    row[kHeadDChannel] = Square(headDExp[t] + pointOne);
  }
  if (intermediates != nullptr) {
    *intermediates = {hidden, headA, headB, headCExp, headDExp};
  }
  return output;
}

}  // namespace velunor::reference
