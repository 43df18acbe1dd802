/*
 * Finishes the last residual block for each stream, lays the four results side by side in one
 * tensor, and later normalises up2's output in place. For a stream, the block input comes from the
 * residual chain and is joined by the neighbours' mixing results, the edge bias and the
 * normalisation constants before a final ReLU. The mixing slots and the last block's inverse
 * deviations must already be filled in scratch. The up2 pass needs up2's convolution done first
 * and, unless the scale and shift are folded, its inverse deviation too.
 */
#include "graphs/cnn_tail.h"

#include "graphs/cnn_residual.h"
#include "graphs/simd/elementwise.h"
#include "graphs/simd/f32x4.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {

namespace {

// x[9,g] for every element of stream g, written at concatenated channels w*g ...
void ConcatenateStream(const CnnRun& run, int g) {
  const CnnNetwork& network = *run.network;
  const ScratchPlan& plan = *run.plan;
  const std::size_t width = network.sizes.streamWidth;
  const std::size_t concatenatedChannels = network.sizes.conv3Channels;
  constexpr int kLast = cnn_schedule::kBlocks;
  // x[8,g] as stored; block 9's own step is done here.
  const StreamChain chain = ResidualChain(run, g, kLast - 1, kLast - 1);
  const image::NormRecord record = network.residualNormalisation(kLast, g);
  const float* inverseDeviation = run.at(plan.stepPlaces(kLast, g).residualInverseDeviation);
  const float* edgeBias = run.constant(record.bias);
  const float* gamma = run.constant(record.gamma);
  const float* beta = run.constant(record.beta);
  const float* mean = run.constant(record.mean);
  const float three = *run.shared(cnn1_layout::kThreeSingle);
  // The loop below reads mixing[0] and mixing[1] unconditionally, so every stream needs at least
  // two neighbours; mixing[2] is read only when the count is the maximum.
  const int terms = cnn_schedule::kNeighbourCount[g];
  const float* mixing[cnn_schedule::kMaxNeighbours] = {};
  for (int n = 0; n < terms; ++n) mixing[n] = run.slot(plan.mixingSlot(kLast, g, n));
  float* concatenated = run.at(plan.concatenated) + width * static_cast<std::size_t>(g);
  // Streams 0 and 3 add beta to the scaled term first, streams 1 and 2 the block input.
  const bool threeTerms = terms == cnn_schedule::kMaxNeighbours;

  // Four channels at a time: only sums, products and maxima, so the same bits as one
  // element at a time.
  const __m128 threes = simd::Splat(three);
  EvaluateStreamChain(chain, ThreeSplat(run), [&](std::size_t t, std::size_t c, const __m128(&input)[kChainGroups]) {
    for (std::size_t q = 0; q < kChainGroups; ++q) {
      // Sources are packed at the stream's width, the destination at the full concatenated width.
      // With width 64 and 256 channels, t = 2, c = 16 and q = 1 give i = 20, a read at 148 and a
      // write at 532 past the stream's first channel.
      const std::size_t i = c + 4 * q, at = t * width + i;
      const __m128 e = simd::Load4(edgeBias + i);
      __m128 sum = simd::Add(simd::Load4(mixing[0] + at), simd::Load4(mixing[1] + at));
      if (threeTerms) {
        // The edge bias counts once per neighbour. Here 3e goes in before the third mixing result;
        // the other branch adds e twice. Regrouping either sum could change the rounding.
        sum = simd::Add(simd::Add(sum, simd::Mul(e, threes)), simd::Load4(mixing[2] + at));
      } else {
        sum = simd::Add(simd::Add(sum, e), e);
      }
      // The two factors are multiplied together first and then applied to the centred sum, another
      // grouping the exact bits depend on.
      const __m128 scale = simd::Mul(simd::Load4(inverseDeviation + i), simd::Load4(gamma + i));
      const __m128 scaled = simd::Mul(simd::Sub(sum, simd::Load4(mean + i)), scale);
      const __m128 y = threeTerms ? simd::Add(simd::Add(scaled, input[q]), simd::Load4(beta + i))
                                  : simd::Add(simd::Add(scaled, simd::Load4(beta + i)), input[q]);
      simd::Store4(concatenated + t * concatenatedChannels + i, simd::Relu(y));
    }
  });
}

}  // namespace

// Each stream writes its own channel range, so no iteration overwrites another's result.
void ConcatenateStreams(const CnnRun& run) {
  for (int g = 0; g < cnn_schedule::kStreams; ++g) ConcatenateStream(run, g);
}

void NormaliseUp2(const CnnRun& run) {
  const CnnNetwork& network = *run.network;
  const ScratchPlan& plan = *run.plan;
  const std::size_t channels = network.sizes.up2Channels;
  const std::size_t frames = network.sizes.frames;
  if (network.foldedUp2) {
    // One pointer per group of four channels, so 64 channels use 16 entries. Only the first
    // channels / 4 are set, and the channel count must be a multiple of four within
    // kMaxNormalisedChannels.
    const float* scale[kMaxNormalisedChannels / 4];
    const float* shift[kMaxNormalisedChannels / 4];
    for (std::size_t i = 0; i < channels / 4; ++i) {
      scale[i] = run.constant(network.upFoldedScale(static_cast<int>(i)));
      shift[i] = run.constant(network.upFoldedShift(static_cast<int>(i)));
    }
    ApplyFoldedScaleShift(run.at(plan.up2Output), frames, channels, scale, shift);
  } else {
    // This branch alone reads up2InverseDeviation, which is why the step sequence can omit
    // computing it for a folded network.
    NormaliseWithoutBias(run.at(plan.up2Output), frames, channels, run.at(plan.up2InverseDeviation),
                         run.vectors(network.up2Norm));
  }
}

}  // namespace velunor::cnn
