/*
 * Prepares what the residual blocks read around their convolutions: the input of each first
 * convolution, and the inverse deviations used by the normalisations. ResidualChain gathers one
 * stream's pointers, and StageBlockInput evaluates at most one link from them, in an eight-lane
 * AVX pass or the four-lane template. For k >= 1, forming x[k] destroys the first mixing output of
 * block k, so it can be done only once per run, after the mixing outputs of block k into that
 * stream and its residual inverse deviation are in place.
 */
#include "graphs/cnn_residual.h"

#include <cstring>

#include "graphs/simd/f32x4.h"
#include "graphs/simd/f32x8.h"
#include "platform/cpu_features.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {

StreamChain ResidualChain(const CnnRun& run, int stream, int from, int to) {
  const CnnNetwork& network = *run.network;
  const ScratchPlan& plan = *run.plan;
  const std::size_t width = network.sizes.streamWidth;
  // The conv3 tensor and its vectors hold the four streams side by side, so each is entered at
  // this channel: with width 256, stream 2 begins at 512. The residual vectors below belong to one
  // stream and take no offset.
  const std::size_t first = width * static_cast<std::size_t>(stream);
  StreamChain chain{};
  chain.frames = network.sizes.streamFrames();
  chain.width = width;
  chain.raw = run.at(plan.conv3Output) + first;
  chain.rawFrameStride = network.sizes.conv3Channels;
  chain.conv3InverseDeviation = run.at(plan.conv3InverseDeviation) + first;
  chain.conv3Bias = run.constant(network.conv3Norm.bias) + first;
  chain.conv3Gamma = run.constant(network.conv3Norm.gamma) + first;
  chain.conv3Beta = run.constant(network.conv3Norm.beta) + first;
  chain.conv3Mean = run.constant(network.conv3Norm.mean) + first;
  chain.start = from > 0 ? StoredBlockOutput(run, from, stream) : nullptr;
  chain.threeTerms = cnn_schedule::kNeighbourCount[stream] == cnn_schedule::kMaxNeighbours;
  chain.links = to - from;
  // Link 0 belongs to block from + 1: from 1 to 2 gives one link, block 2. With from equal to to
  // there are no links and the chain yields its starting value.
  for (int j = from + 1; j <= to; ++j) {
    ResidualLink& link = chain.link[j - from - 1];
    const image::NormRecord record = network.residualNormalisation(j, stream);
    link.inverseDeviation = run.at(plan.stepPlaces(j, stream).residualInverseDeviation);
    link.edgeBias = run.constant(record.bias);
    link.gamma = run.constant(record.gamma);
    link.beta = run.constant(record.beta);
    link.mean = run.constant(record.mean);
    for (int n = 0; n < cnn_schedule::kMaxNeighbours; ++n) {
      // Streams with two sources get null in the third entry; the evaluators read that entry only
      // when threeTerms is set.
      link.mixing[n] = n < cnn_schedule::kNeighbourCount[stream] ? run.slot(plan.mixingSlot(j, stream, n)) : nullptr;
    }
  }
  return chain;
}

__m128 ThreeSplat(const CnnRun& run) { return simd::Load4(run.shared(cnn1_layout::kThreeSplat)); }

// The block must be at least 1, because mixingSlot subtracts one from it to find the row.
float* StoredBlockOutput(const CnnRun& run, int block, int stream) {
  return run.slot(run.plan->mixingSlot(block, stream, 0));
}

// Block 1 has no stored output before it, so it alone uses the plan's staged place; later blocks
// read the previous block's output where it already lies, without a copy.
float* BlockInput(const CnnRun& run, int block, int stream) {
  return block == 1 ? run.at(run.plan->stepPlaces(block, stream).stagedInput)
                    : StoredBlockOutput(run, block - 1, stream);
}

namespace {

constexpr std::size_t kMaxStreamWidth = kMaxChainBlocks * kChainChannels;

// The vectors of a chain of at most one link, combined per channel by the four-lane
// steps of LoadChainBlock (the same bits), for the eight-lane pass below.
struct OneLinkVectors {
  alignas(32) float conv3Scale[kMaxStreamWidth], conv3Shift[kMaxStreamWidth], conv3Bias[kMaxStreamWidth];
  alignas(32) float scale[kMaxStreamWidth], mean[kMaxStreamWidth], beta[kMaxStreamWidth], edgeTerm[kMaxStreamWidth];
};

void CombineOneLinkVectors(const StreamChain& chain, __m128 three, OneLinkVectors& v) {
  for (std::size_t i = 0; i < chain.width; i += 4) {
    const __m128 s = simd::NormScale(simd::Load4(chain.conv3InverseDeviation + i), simd::Load4(chain.conv3Gamma + i));
    simd::Store4(v.conv3Scale + i, s);
    simd::Store4(v.conv3Shift + i, simd::NormShift(simd::Load4(chain.conv3Beta + i), s, simd::Load4(chain.conv3Mean + i)));
    simd::Store4(v.conv3Bias + i, simd::Load4(chain.conv3Bias + i));
    // Without a link the four link arrays stay uninitialised; the eight-lane pass reads them only
    // when links is 1.
    if (chain.links == 0) continue;
    const ResidualLink& link = chain.link[0];
    simd::Store4(v.scale + i, simd::NormScale(simd::Load4(link.inverseDeviation + i), simd::Load4(link.gamma + i)));
    simd::Store4(v.mean + i, simd::Load4(link.mean + i));
    simd::Store4(v.beta + i, simd::Load4(link.beta + i));
    const __m128 e = simd::Load4(link.edgeBias + i);
    simd::Store4(v.edgeTerm + i, chain.threeTerms ? simd::Mul(e, three) : e);
  }
}

// EvaluateChainAt's steps for a chain of at most one link, eight channels at a time.
VELUNOR_AVX void StageOneLinkEightLanes(const StreamChain& chain, const OneLinkVectors& v, float* staged) {
  const __m256 zero = _mm256_setzero_ps();
  const std::size_t w = chain.width;
  for (std::size_t t = 0; t < chain.frames; ++t) {
    const std::size_t offset = t * w;
    for (std::size_t c = 0; c < w; c += 8) {
      __m256 x;
      if (chain.start != nullptr) {
        x = simd::LoadUnaligned8(chain.start + offset + c);
      } else {
        const __m256 raw = simd::LoadUnaligned8(chain.raw + t * chain.rawFrameStride + c);
        x = simd::Max(simd::Add(simd::LoadUnaligned8(v.conv3Shift + c),
                                simd::Mul(simd::Add(simd::LoadUnaligned8(v.conv3Bias + c), raw),
                                          simd::LoadUnaligned8(v.conv3Scale + c))),
                      zero);
      }
      if (chain.links == 1) {
        const ResidualLink& link = chain.link[0];
        const __m256 edge = simd::LoadUnaligned8(v.edgeTerm + c);
        __m256 sum = simd::Add(simd::LoadUnaligned8(link.mixing[0] + offset + c),
                               simd::LoadUnaligned8(link.mixing[1] + offset + c));
        // The order of the additions fixes the rounding and must match the four-lane code: m0 + m1
        // + 3e + m2 for three sources, m0 + m1 + e + e for two.
        sum = simd::Add(sum, edge);
        sum = simd::Add(sum, chain.threeTerms ? simd::LoadUnaligned8(link.mixing[2] + offset + c) : edge);
        x = simd::Max(simd::Add(simd::Add(x, simd::LoadUnaligned8(v.beta + c)),
                                simd::Mul(simd::Sub(sum, simd::LoadUnaligned8(v.mean + c)),
                                          simd::LoadUnaligned8(v.scale + c))),
                      zero);
      }
      // From block 2 on, staged is the same memory as link.mixing[0]. This works because the eight
      // values at this offset were loaded above and no later step reads them again.
      simd::StoreUnaligned8(staged + offset + c, x);
    }
  }
}

}  // namespace

void StageBlockInput(const CnnRun& run, int block, int stream) {
  const std::size_t width = run.network->sizes.streamWidth;
  float* staged = BlockInput(run, block, stream);
  // x[block - 1] is one link from x[block - 2]; x[0] comes from the raw conv3 output.
  const int from = block == 1 ? 0 : block - 2;
  // Block 1 gives a chain of no links, block 2 runs from x[0] to x[1], and block 5 runs from the
  // stored x[3] to x[4].
  const StreamChain chain = ResidualChain(run, stream, from, block - 1);
  if (CpuHasAvx()) {
    OneLinkVectors vectors;
    CombineOneLinkVectors(chain, ThreeSplat(run), vectors);
    StageOneLinkEightLanes(chain, vectors, staged);
    return;
  }
  EvaluateStreamChain(chain, ThreeSplat(run),
                      [staged, width](std::size_t t, std::size_t c, const __m128(&x)[kChainGroups]) {
                        for (std::size_t q = 0; q < kChainGroups; ++q) {
                          simd::Store4(staged + t * width + c + 4 * q, x[q]);
                        }
                      });
}

// The place of a first inverse deviation can coincide with the staged input: in CNN1, block 1 of
// stream 1 has both in tensor slot 4. It must therefore be written only after the first
// convolution has read that input.
void PutInverseDeviation(const CnnRun& run, BlockNormalisation which, int block, int stream) {
  const CnnNetwork& network = *run.network;
  const StreamStepPlaces& places = run.plan->stepPlaces(block, stream);
  const Place place =
      which == BlockNormalisation::kFirst ? places.firstInverseDeviation : places.residualInverseDeviation;
  const std::size_t width = network.sizes.streamWidth;
  if (network.storedInverseDeviations) {
    const std::size_t stored = which == BlockNormalisation::kFirst ? network.firstInverseDeviation(block, stream)
                                                                   : network.residualInverseDeviation(block, stream);
    std::memcpy(run.at(place), run.constant(stored), width * sizeof(float));
  } else {
    const image::NormRecord record = which == BlockNormalisation::kFirst
                                         ? network.firstNormalisation(block, stream)
                                         : network.residualNormalisation(block, stream);
    run.computeInverseDeviations(record.variance, width, place);
  }
}

// Returns -1 when j does not feed g. Test for that before passing the result to mixingSlot, where
// -1 would select the column before the stream's own.
int SourcePosition(int g, int j) {
  for (int n = 0; n < cnn_schedule::kNeighbourCount[g]; ++n) {
    if (cnn_schedule::kNeighbours[g][n] == j) return n;
  }
  return -1;
}

}  // namespace velunor::cnn
