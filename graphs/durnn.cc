// DURNN: a dense hidden layer of 256 units with fast tanh, then four exponential
// heads, [50][786] to [50][12]. Heads A and B (five values each) go through
// runtime_matmul; heads C and D are one dot product per frame, computed here.
#include <xmmintrin.h>

#include <algorithm>

#include "graphs/buffer_roles.h"
#include "graphs/durnn_plan.h"
#include "graphs/entry_functions.h"
#include "graphs/region_constants.h"
#include "graphs/simd/elementwise.h"
#include "graphs/simd/f32x4.h"
#include "graphs/simd/f32x8.h"
#include "platform/cpu_features.h"
#include "xla/runtime_matmul.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/durnn_layout.h"
#include "weights/image_regions.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using namespace durnn_plan;

// The literal constants the output pass uses, read from the image once per run.
struct OutputLiterals {
  simd::ExpLiterals exp;
  float headABias[kHeadAWidth];
  float one, pointOne, five;
};

// Fast exp's literals: DURNN's own pool, except 0.5, which CNN2's pool already holds.
simd::ExpLiterals ReadExpLiterals(const unsigned char* imageBase) {
  const auto own = [imageBase](std::size_t offset) {
    return *ConstantAt(imageBase, image::kDurnn, offset);
  };
  simd::ExpLiterals literals;
  literals.low = own(durnn_layout::kExpLow);
  literals.high = own(durnn_layout::kExpHigh);
  literals.log2e = own(durnn_layout::kLog2e);
  literals.half = *ConstantAt(imageBase, image::kCnn2, cnn2_layout::kHalfSingle);
  literals.minus127 = own(durnn_layout::kMinus127);
  literals.plus127 = own(durnn_layout::kPlus127);
  literals.ln2High = own(durnn_layout::kLn2High);
  literals.ln2Low = own(durnn_layout::kLn2Low);
  literals.negatedLn2High = own(durnn_layout::kNegatedLn2High);
  literals.negatedLn2Low = own(durnn_layout::kNegatedLn2Low);
  const float* polynomial = ConstantAt(imageBase, image::kDurnn, durnn_layout::kExpPolynomial);
  for (int i = 0; i < 5; ++i) literals.polynomial[i] = polynomial[i];
  literals.one = own(durnn_layout::kOne);
  return literals;
}

OutputLiterals ReadOutputLiterals(const unsigned char* imageBase) {
  OutputLiterals literals;
  literals.exp = ReadExpLiterals(imageBase);
  const float* headABias = ConstantAt(imageBase, image::kDurnn, durnn_layout::kHeadABias);
  for (int j = 0; j < kHeadAWidth; ++j) literals.headABias[j] = headABias[j];
  literals.one = *ConstantAt(imageBase, image::kDurnn, durnn_layout::kOne);
  literals.pointOne = *ConstantAt(imageBase, image::kDurnn, durnn_layout::kPointOne);
  literals.five = *ConstantAt(imageBase, image::kDurnn, durnn_layout::kFive);
  return literals;
}

// Fast tanh's literals are CNN1's splats.
simd::TanhLiterals4 ReadTanhLiterals(const unsigned char* imageBase) {
  const auto cnn1 = [imageBase](std::size_t offset) {
    return ConstantAt(imageBase, image::kCnn1, offset);
  };
  return simd::LoadTanhLiterals4(cnn1(cnn1_layout::kAbsMaskSplat), cnn1(cnn1_layout::kTanhBoundSplat),
                                 cnn1(cnn1_layout::kMinusNineSplat), cnn1(cnn1_layout::kNineSplat),
                                 cnn1(cnn1_layout::kTanhNumeratorSplats),
                                 cnn1(cnn1_layout::kTanhDenominatorSplats));
}

// H[t][j] = fast tanh (estimated division) of bias[j] + Z[t][j].
void HiddenLayerFourLanes(const float* z, const float* bias, const simd::TanhLiterals4& tanh, float* h) {
  for (int t = 0; t < kFrames; ++t) {
    for (int j = 0; j < kHiddenUnits; j += 4) {
      const int at = t * kHiddenUnits + j;
      simd::Store4(h + at, simd::FastTanh(simd::Add(simd::Load4(bias + j), simd::Load4(z + at)), tanh));
    }
  }
}

// The same eight lanes at a time.
VELUNOR_AVX void HiddenLayerEightLanes(const float* z, const float* bias, const simd::TanhLiterals4& tanh4,
                                       float* h) {
  const simd::TanhLiterals8 tanh = simd::WidenTanhLiterals(tanh4);
  for (int t = 0; t < kFrames; ++t) {
    for (int j = 0; j < kHiddenUnits; j += 8) {
      const int at = t * kHiddenUnits + j;
      simd::StoreUnaligned8(h + at, simd::FastTanh(simd::Add(simd::LoadUnaligned8(bias + j),
                                                             simd::LoadUnaligned8(z + at)), tanh));
    }
  }
}

void HiddenLayer(const float* z, const float* bias, const simd::TanhLiterals4& tanh, float* h) {
  if (CpuHasAvx()) {
    HiddenLayerEightLanes(z, bias, tanh, h);
  } else {
    HiddenLayerFourLanes(z, bias, tanh, h);
  }
}

static_assert(kHiddenUnits % 8 == 0);

// Eight partial sums acc[l] += w[i + l]·h[i + l] (lanes 0..3 in low, 4..7 in high),
// then s[l] = acc[l + 4] + acc[l] and the result (s[3] + s[1]) + (s[2] + s[0]).
float EightLaneDot(const float* w, const float* h) {
  __m128 low = simd::Zero4();
  __m128 high = simd::Zero4();
  for (int i = 0; i < kHiddenUnits; i += 8) {
    low = simd::Add(low, simd::Mul(simd::Load4(w + i), simd::Load4(h + i)));
    high = simd::Add(high, simd::Mul(simd::Load4(w + i + 4), simd::Load4(h + i + 4)));
  }
  return simd::SumLanes(simd::Add(high, low));
}


// One exponential head with a single value per frame: its pre-activation
// dot(H[t], w) + bias goes through the first kFrames floats of the output buffer,
// then exps[t] = fast exp (subtractive order) of it. The bias is added four frames
// at a time with its splat, the remaining frames with its single copy.
void SingleValueHead(const float* h, const float* w, const float* biasSplat, float biasSingle,
                     const simd::ExpLiterals& exp, float* preActivation, float* exps) {
  for (int t = 0; t < kFrames; ++t) preActivation[t] = EightLaneDot(w, h + t * kHiddenUnits);
  int t = 0;
  for (; t + 4 <= kFrames; t += 4) {
    simd::Store4(preActivation + t, simd::Add(simd::Load4(preActivation + t), simd::Load4(biasSplat)));
  }
  for (; t < kFrames; ++t) preActivation[t] = preActivation[t] + biasSingle;
  for (t = 0; t < kFrames; ++t) exps[t] = simd::FastExpSubtractive(preActivation[t], exp);
}

// Writes row t of the output in the order A, B, C, D.
void OutputPass(const float* ta, const float* tb, const float* ec, const float* ed,
                const float* headBBias, const OutputLiterals& literals, float* y) {
  for (int t = 0; t < kFrames; ++t) {
    float* row = y + t * kOutputChannels;
    for (int j = 0; j < kHeadAWidth; ++j) {
      row[kHeadAChannel + j] =
          simd::FastExpSubtractive(ta[t * kHeadAWidth + j] + literals.headABias[j], literals.exp) +
          literals.one;
    }
    for (int j = 0; j < kHeadBWidth; ++j) {
      float v = simd::FastExpAccumulated(headBBias[j] + tb[t * kHeadBWidth + j], literals.exp);
      v = v + literals.pointOne;
      row[kHeadBChannel + j] = v * v;
    }
    row[kHeadCChannel] = ec[t] + literals.five;
    const float v = ed[t] + literals.pointOne;
    row[kHeadDChannel] = v * v;
  }
}

}  // namespace

void durnnEvaluate(const unsigned char* imageBase, const xla::ExecutableRunOptions* run_options,
                   void** buffer_table) {
  const auto constant = [imageBase](std::size_t offset) {
    return ConstantAt(imageBase, image::kDurnn, offset);
  };
  const float* x = static_cast<const float*>(buffer_table[kDurnnBuffers.parameter]);
  auto* scratch = static_cast<unsigned char*>(buffer_table[kDurnnBuffers.scratch]);
  float* h = reinterpret_cast<float*>(scratch + kHiddenOffset);
  float* z = reinterpret_cast<float*>(scratch + kPreActivationOffset);
  float* ta = reinterpret_cast<float*>(scratch + kHeadAOffset);
  float* tb = reinterpret_cast<float*>(scratch + kHeadBOffset);
  float* ec = reinterpret_cast<float*>(scratch + kHeadCExpOffset);
  float* ed = reinterpret_cast<float*>(scratch + kHeadDExpOffset);
  float* y = static_cast<float*>(buffer_table[kDurnnBuffers.output]);
  const OutputLiterals literals = ReadOutputLiterals(imageBase);

  runtime_matmul(run_options, z, constant(durnn_layout::kWH), x, kHiddenUnits, kFrames,
                 kInputChannels, 0, 0);
  HiddenLayer(z, constant(durnn_layout::kBH), ReadTanhLiterals(imageBase), h);

  SingleValueHead(h, constant(durnn_layout::kWC), constant(durnn_layout::kCcSplat),
                  *constant(durnn_layout::kCc), literals.exp, y, ec);
  SingleValueHead(h, constant(durnn_layout::kWD), constant(durnn_layout::kCdSplat),
                  *constant(durnn_layout::kCd), literals.exp, y, ed);

  runtime_matmul(run_options, tb, constant(durnn_layout::kWB), h, kHeadBWidth, kFrames,
                 kHiddenUnits, 0, 0);
  runtime_matmul(run_options, ta, constant(durnn_layout::kWA), h, kHeadAWidth, kFrames,
                 kHiddenUnits, 0, 0);

  OutputPass(ta, tb, ec, ed, constant(durnn_layout::kBB), literals, y);

  static_cast<void**>(buffer_table[kDurnnBuffers.resultTuple])[0] = y;
}

std::size_t durnnRoutineWorkspaceFloats() {
  return std::max({RuntimeMatmulWorkspaceFloats(kHiddenUnits, kFrames, kInputChannels),
                   RuntimeMatmulWorkspaceFloats(kHeadBWidth, kFrames, kHiddenUnits),
                   RuntimeMatmulWorkspaceFloats(kHeadAWidth, kFrames, kHiddenUnits)});
}

void durnnForward(void*, const xla::ExecutableRunOptions* run_options, const void**,
                  void** buffer_table, std::int64_t*) {
  durnnEvaluate(EmbeddedWeightImage(), run_options, buffer_table);
}

}  // namespace velunor
