/*
 * Turns the head convolution's raw values into the network's final output, in place, through a
 * per-channel scaled fast tanh. Both functions load their constants from the weight image before
 * the frame loop and take the four-lane tanh literals from CNN1's region, so CNN2 needs that
 * region as well as its own. CNN1 regroups its values so that one vector holds one channel over
 * four frames, whereas CNN2 works along the channels of a single frame and finishes the remainder
 * one value at a time.
 */
#include "graphs/cnn_output_functions.h"

#include <cstddef>

#include "graphs/cnn_sizes.h"
#include "graphs/simd/elementwise.h"
#include "graphs/simd/f32x4.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"

namespace velunor::cnn {

namespace {

// Offsets count bytes from the start of the region, not floats.
const float* At(const unsigned char* region, std::size_t offset) {
  return reinterpret_cast<const float*>(region + offset);
}

simd::TanhLiterals4 SharedTanhLiterals4(const unsigned char* cnn1Region) {
  return simd::LoadTanhLiterals4(At(cnn1Region, cnn1_layout::kAbsMaskSplat), At(cnn1Region, cnn1_layout::kTanhBoundSplat),
                                 At(cnn1Region, cnn1_layout::kMinusNineSplat), At(cnn1Region, cnn1_layout::kNineSplat),
                                 At(cnn1Region, cnn1_layout::kTanhNumeratorSplats),
                                 At(cnn1Region, cnn1_layout::kTanhDenominatorSplats));
}

constexpr std::size_t kCnn1Frames = kCnn1Sizes.frames, kCnn1Channels = kCnn1Sizes.outputChannels;
constexpr std::size_t kCnn2Frames = kCnn2Sizes.frames, kCnn2Channels = kCnn2Sizes.outputChannels;
// Chunks and singles together must cover a whole frame: 17 * 4 + 3 = 71 channels.
constexpr std::size_t kCnn2Chunks = cnn2_layout::kOutputChunks, kCnn2Singles = cnn2_layout::kOutputSingles;

}  // namespace

// Each step handles four whole frames, so the frame count must be a multiple of four; otherwise
// the last step would run past the output.
void ApplyCnn1OutputFunction(float* output, const unsigned char* cnn1Region, const unsigned char*) {
  const simd::TanhLiterals4 tanh = SharedTanhLiterals4(cnn1Region);
  const __m128 half = simd::Load4(At(cnn1Region, cnn1_layout::kHalfSplat));
  __m128 q[kCnn1Channels], p[kCnn1Channels], r[kCnn1Channels];
  for (std::size_t c = 0; c < kCnn1Channels; ++c) {
    q[c] = simd::Load4(At(cnn1Region, cnn1_layout::kOutputQSplat[c]));
    p[c] = simd::Load4(At(cnn1Region, cnn1_layout::kOutputPSplat[c]));
    r[c] = simd::Load4(At(cnn1Region, cnn1_layout::kOutputRSplat[c]));
  }
  // Four frames of three channels, sorted into one vector per channel and back.
  constexpr std::size_t kFramesPerStep = 4, kValues = kFramesPerStep * kCnn1Channels;
  for (std::size_t t = 0; t < kCnn1Frames; t += kFramesPerStep) {
    float* values = output + t * kCnn1Channels;
    alignas(16) float lanes[kCnn1Channels][kFramesPerStep];
    // Value v belongs to channel v % 3 of frame v / 3 within the step: value 7 is channel 1 of
    // frame 2 and goes to lanes[1][2]. The loop after the arithmetic uses the same mapping to put
    // it back.
    for (std::size_t v = 0; v < kValues; ++v) lanes[v % kCnn1Channels][v / kCnn1Channels] = values[v];
    for (std::size_t c = 0; c < kCnn1Channels; ++c) {
      const __m128 z = simd::Add(simd::Mul(simd::Load4(lanes[c]), half), q[c]);
      simd::Store4(lanes[c], simd::Add(simd::Mul(simd::FastTanh(z, tanh), p[c]), r[c]));
    }
    for (std::size_t v = 0; v < kValues; ++v) values[v] = lanes[v % kCnn1Channels][v / kCnn1Channels];
  }
}

void ApplyCnn2OutputFunction(float* output, const unsigned char* cnn1Region, const unsigned char* cnn2Region) {
  const simd::TanhLiterals4 tanh4 = SharedTanhLiterals4(cnn1Region);
  const __m128 half4 = simd::Load4(At(cnn1Region, cnn1_layout::kHalfSplat));
  const __m128 offset4 = simd::Load4(At(cnn2Region, cnn2_layout::kSigmoidOffsetSplat));
  // The single-value literals come from CNN2's region except the absolute-value mask, which is
  // taken from CNN1's splat.
  const simd::TanhLiterals1 tanh1 = simd::LoadTanhLiterals1(
      At(cnn1Region, cnn1_layout::kAbsMaskSplat), At(cnn2Region, cnn2_layout::kTanhBoundSingle),
      At(cnn2Region, cnn2_layout::kMinusNineSingle), At(cnn2Region, cnn2_layout::kNineSingle),
      At(cnn2Region, cnn2_layout::kTanhNumeratorSingles), At(cnn2Region, cnn2_layout::kTanhDenominatorSingles));
  const float half1 = *At(cnn2Region, cnn2_layout::kHalfSingle);
  const float offset1 = *At(cnn2Region, cnn2_layout::kSigmoidOffsetSingle);
  const float sharedA = *At(cnn2Region, cnn2_layout::kOutputASharedSingle);
  const float sharedB = *At(cnn2Region, cnn2_layout::kOutputBSharedSingle);
  float q1[kCnn2Singles];
  // The single channels each have their own Q but share one A and one B.
  for (std::size_t c = 0; c < kCnn2Singles; ++c) q1[c] = *At(cnn2Region, cnn2_layout::kOutputQSingle[c]);
  const float* a[kCnn2Chunks];
  const float* q[kCnn2Chunks];
  const float* b[kCnn2Chunks];
  for (std::size_t i = 0; i < kCnn2Chunks; ++i) {
    // The addresses are looked up once per chunk here, so the frame loop only loads through them.
    a[i] = At(cnn2Region, cnn2_layout::OutputA(static_cast<int>(i)));
    q[i] = At(cnn2Region, cnn2_layout::OutputQ(static_cast<int>(i)));
    b[i] = At(cnn2Region, cnn2_layout::OutputB(static_cast<int>(i)));
  }
  for (std::size_t t = 0; t < kCnn2Frames; ++t) {
    // A frame of an odd channel count starts at any multiple of four bytes.
    float* row = output + t * kCnn2Channels;
    for (std::size_t i = 0; i < kCnn2Chunks; ++i) {
      const __m128 z = simd::Add(simd::Mul(simd::LoadUnaligned4(row + 4 * i), half4), simd::Load4(q[i]));
      const __m128 u = simd::FastTanh(z, tanh4);
      // With a half of 0.5 and an offset of 0.49, u = 1 becomes 0.99 and u = -1 becomes -0.01
      // before A scales it and B shifts it.
      simd::StoreUnaligned4(row + 4 * i, simd::Add(simd::Mul(simd::Add(simd::Mul(u, half4), offset4), simd::Load4(a[i])),
                                                    simd::Load4(b[i])));
    }
    for (std::size_t c = 0; c < kCnn2Singles; ++c) {
      // The singles follow the last chunk, so c = 0 is channel 4 * 17 = 68. The reference lets the
      // result replace the input directly.
      float& x = row[4 * kCnn2Chunks + c];
      const float u = simd::FastTanhExactDivision(x * half1 + q1[c], tanh1);
      x = ((u * half1) + offset1) * sharedA + sharedB;
    }
  }
}

}  // namespace velunor::cnn
