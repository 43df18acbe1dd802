#include "graphs/cnn_passes.h"

#include "graphs/simd/f32x4.h"

namespace velunor::cnn {

void ComputeInverseDeviations(const float* variance, std::size_t channels, float* inverseDeviation,
                              const simd::InverseDeviationLiterals& literals) {
  for (std::size_t c = 0; c < channels; c += 4) {
    simd::Store4(inverseDeviation + c, simd::InverseDeviation(simd::Load4(variance + c), literals));
  }
}

void NormaliseWithBias(const float* in, float* out, std::size_t frames, std::size_t channels,
                       const float* inverseDeviation, const NormVectors& vectors) {
  // s and u per channel, once per pass: the same bits as forming them per element.
  alignas(16) float scale[kMaxNormalisedChannels];
  alignas(16) float shift[kMaxNormalisedChannels];
  for (std::size_t c = 0; c < channels; c += 4) {
    const __m128 s = simd::NormScale(simd::Load4(inverseDeviation + c), simd::Load4(vectors.gamma + c));
    simd::Store4(scale + c, s);
    simd::Store4(shift + c, simd::NormShift(simd::Load4(vectors.beta + c), s, simd::Load4(vectors.mean + c)));
  }
  for (std::size_t t = 0; t < frames; ++t) {
    const float* row = in + t * channels;
    float* target = out + t * channels;
    for (std::size_t c = 0; c < channels; c += 4) {
      simd::Store4(target + c,
                   simd::BatchNormWithBias(simd::Load4(row + c), simd::Load4(vectors.bias + c),
                                           simd::Load4(scale + c), simd::Load4(shift + c)));
    }
  }
}

void NormaliseWithoutBias(float* x, std::size_t frames, std::size_t channels,
                          const float* inverseDeviation, const NormVectors& vectors) {
  alignas(16) float scale[kMaxNormalisedChannels];
  alignas(16) float shift[kMaxNormalisedChannels];
  for (std::size_t c = 0; c < channels; c += 4) {
    const __m128 s = simd::NormScale(simd::Load4(inverseDeviation + c), simd::Load4(vectors.gamma + c));
    simd::Store4(scale + c, s);
    simd::Store4(shift + c, simd::NormShift(simd::Load4(vectors.beta + c), s, simd::Load4(vectors.mean + c)));
  }
  for (std::size_t t = 0; t < frames; ++t) {
    float* row = x + t * channels;
    for (std::size_t c = 0; c < channels; c += 4) {
      simd::Store4(row + c, simd::BatchNormWithoutBias(simd::Load4(row + c), simd::Load4(scale + c),
                                                       simd::Load4(shift + c)));
    }
  }
}

void ApplyFoldedScaleShift(float* x, std::size_t frames, std::size_t channels,
                           const float* const* scale, const float* const* shift) {
  for (std::size_t t = 0; t < frames; ++t) {
    float* row = x + t * channels;
    for (std::size_t c = 0; c < channels; c += 4) {
      simd::Store4(row + c, simd::FoldedScaleShift(simd::Load4(row + c), simd::Load4(scale[c / 4]),
                                                   simd::Load4(shift[c / 4])));
    }
  }
}

}  // namespace velunor::cnn
