/*
 * Applies batch normalisation to a tensor of frames by channels, and the folded scale and shift
 * that can take its place. Each normalisation first reduces its per-channel vectors to one scale
 * and one shift, then runs a frame loop over them in four or eight lanes, depending on the channel
 * count and the processor. The inverse deviations are an input to these passes, so they must be
 * ready beforehand, from ComputeInverseDeviations or another source. Channels are handled in
 * groups of four or eight with no remainder loop, so their count must be a multiple of four.
 */
#include "graphs/cnn_passes.h"

#include "graphs/simd/f32x4.h"
#include "graphs/simd/f32x8.h"
#include "platform/cpu_features.h"

namespace velunor::cnn {

namespace {

// The frame loops of the two normalisations, given s and u per channel; the
// eight-lane forms apply the same operations in the same order to each element.
void NormaliseFramesWithBias(const float* in, float* out, std::size_t frames, std::size_t channels,
                             const float* bias, const float* scale, const float* shift) {
  for (std::size_t t = 0; t < frames; ++t) {
    const float* row = in + t * channels;
    float* target = out + t * channels;
    for (std::size_t c = 0; c < channels; c += 4) {
      simd::Store4(target + c, simd::BatchNormWithBias(simd::Load4(row + c), simd::Load4(bias + c),
                                                       simd::Load4(scale + c), simd::Load4(shift + c)));
    }
  }
}

// Must be called only after the processor has been found to have AVX, which EightLanesFit checks.
VELUNOR_AVX void NormaliseFramesWithBiasEightLanes(const float* in, float* out, std::size_t frames,
                                                   std::size_t channels, const float* bias, const float* scale,
                                                   const float* shift) {
  const __m256 zero = _mm256_setzero_ps();
  for (std::size_t t = 0; t < frames; ++t) {
    const float* row = in + t * channels;
    float* target = out + t * channels;
    for (std::size_t c = 0; c < channels; c += 8) {
      // Unaligned loads are needed because the scale and shift arrays are aligned to 16 bytes, not
      // to the 32 of a full vector.
      const __m256 x = simd::LoadUnaligned8(row + c);
      const __m256 w = simd::Mul(simd::Add(simd::LoadUnaligned8(bias + c), x), simd::LoadUnaligned8(scale + c));
      // Computes max(shift + (bias + x) * scale, 0). With bias 0.5, scale 2 and shift -4, x = 3
      // gives 3 and x = 1 gives -1, which becomes 0.
      simd::StoreUnaligned8(target + c, simd::Max(simd::Add(simd::LoadUnaligned8(shift + c), w), zero));
    }
  }
}

void NormaliseFramesWithoutBias(float* x, std::size_t frames, std::size_t channels, const float* scale,
                                const float* shift) {
  for (std::size_t t = 0; t < frames; ++t) {
    float* row = x + t * channels;
    for (std::size_t c = 0; c < channels; c += 4) {
      simd::Store4(row + c, simd::BatchNormWithoutBias(simd::Load4(row + c), simd::Load4(scale + c),
                                                       simd::Load4(shift + c)));
    }
  }
}

VELUNOR_AVX void NormaliseFramesWithoutBiasEightLanes(float* x, std::size_t frames, std::size_t channels,
                                                      const float* scale, const float* shift) {
  const __m256 zero = _mm256_setzero_ps();
  for (std::size_t t = 0; t < frames; ++t) {
    float* row = x + t * channels;
    for (std::size_t c = 0; c < channels; c += 8) {
      const __m256 w = simd::Mul(simd::LoadUnaligned8(row + c), simd::LoadUnaligned8(scale + c));
      // Each group is loaded before it is stored and no group reads another's values, so
      // overwriting the input is harmless.
      simd::StoreUnaligned8(row + c, simd::Max(simd::Add(simd::LoadUnaligned8(shift + c), w), zero));
    }
  }
}

// With 12 channels an eight-lane step at c = 8 would reach into the first four values of the next
// frame, so such widths stay on four lanes even where AVX is present.
bool EightLanesFit(std::size_t channels) { return channels % 8 == 0 && CpuHasAvx(); }

}  // namespace

void ComputeInverseDeviations(const float* variance, std::size_t channels, float* inverseDeviation,
                              const simd::InverseDeviationLiterals& literals) {
  for (std::size_t c = 0; c < channels; c += 4) {
    // Four values are written per step, so the destination needs room for whole groups of four.
    simd::Store4(inverseDeviation + c, simd::InverseDeviation(simd::Load4(variance + c), literals));
  }
}

// The output may be the input itself, as each group is read before it is written; a partly
// overlapping output would overwrite values still to be read.
void NormaliseWithBias(const float* in, float* out, std::size_t frames, std::size_t channels,
                       const float* inverseDeviation, const NormVectors& vectors) {
  // s and u per channel, once per pass: the same bits as forming them per element.
  alignas(16) float scale[kMaxNormalisedChannels];
  // The array size is fixed, so channels must not exceed kMaxNormalisedChannels.
  alignas(16) float shift[kMaxNormalisedChannels];
  for (std::size_t c = 0; c < channels; c += 4) {
    const __m128 s = simd::NormScale(simd::Load4(inverseDeviation + c), simd::Load4(vectors.gamma + c));
    simd::Store4(scale + c, s);
    // The shift is formed from the scale just computed, so the scale has to come first.
    simd::Store4(shift + c, simd::NormShift(simd::Load4(vectors.beta + c), s, simd::Load4(vectors.mean + c)));
  }
  if (EightLanesFit(channels)) {
    NormaliseFramesWithBiasEightLanes(in, out, frames, channels, vectors.bias, scale, shift);
  } else {
    NormaliseFramesWithBias(in, out, frames, channels, vectors.bias, scale, shift);
  }
}

// Works in place and leaves vectors.bias unread; scale and shift are formed as in the pass with
// bias.
void NormaliseWithoutBias(float* x, std::size_t frames, std::size_t channels,
                          const float* inverseDeviation, const NormVectors& vectors) {
  alignas(16) float scale[kMaxNormalisedChannels];
  alignas(16) float shift[kMaxNormalisedChannels];
  for (std::size_t c = 0; c < channels; c += 4) {
    const __m128 s = simd::NormScale(simd::Load4(inverseDeviation + c), simd::Load4(vectors.gamma + c));
    simd::Store4(scale + c, s);
    simd::Store4(shift + c, simd::NormShift(simd::Load4(vectors.beta + c), s, simd::Load4(vectors.mean + c)));
  }
  if (EightLanesFit(channels)) {
    NormaliseFramesWithoutBiasEightLanes(x, frames, channels, scale, shift);
  } else {
    NormaliseFramesWithoutBias(x, frames, channels, scale, shift);
  }
}

// Scale and shift are arrays of pointers, one per group of four channels, so the groups need not
// be adjacent in memory: channels 8 to 11 use scale[2] and shift[2].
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
