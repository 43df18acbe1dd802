// The per-channel elementwise passes of the convolutional networks over a sequence
// tensor [frames][channels]: inverse deviations from a variance vector, batch
// normalisation with and without bias, and the folded scale and shift. Four
// channels at a time; every channel count here is a multiple of four and every
// tensor and vector is 16-byte aligned.
#pragma once

#include <algorithm>
#include <cstddef>

#include "graphs/cnn_sizes.h"
#include "graphs/simd/elementwise.h"

namespace velunor::cnn {

constexpr std::size_t WidestNormalisedStage(const CnnSizes& z) {
  return std::max({z.conv1Channels, z.conv2Channels, z.conv3Channels, z.up1Channels, z.up2Channels});
}

// The widest normalised stage of either network.
inline constexpr std::size_t kMaxNormalisedChannels =
    std::max(WidestNormalisedStage(kCnn1Sizes), WidestNormalisedStage(kCnn2Sizes));

// The five vectors of one normalisation, as addresses (variance or bias may be null
// where the form does not read them).
struct NormVectors {
  const float *variance, *bias, *gamma, *beta, *mean;
};

void ComputeInverseDeviations(const float* variance, std::size_t channels, float* inverseDeviation,
                              const simd::InverseDeviationLiterals& literals);

// y = relu((beta - s*mean) + (bias + x)*s) with s = inverseDeviation*gamma; out may be in.
void NormaliseWithBias(const float* in, float* out, std::size_t frames, std::size_t channels,
                       const float* inverseDeviation, const NormVectors& vectors);

// y = relu((beta - s*mean) + x*s), in place.
void NormaliseWithoutBias(float* x, std::size_t frames, std::size_t channels,
                          const float* inverseDeviation, const NormVectors& vectors);

// y = relu(x*scale + shift), in place; group i's scale and shift are the vectors at
// scale[i] and shift[i] (four channels each).
void ApplyFoldedScaleShift(float* x, std::size_t frames, std::size_t channels,
                           const float* const* scale, const float* const* shift);

}  // namespace velunor::cnn
