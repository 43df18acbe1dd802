// Evaluation of one stream's residual chain, element by element: from x[0,g], which
// comes from the raw conv3 output, or from a stored block output x[j,g], through the
// links of the blocks after it, each link repeating the operations of the residual
// step in the same order on the stored mixing outputs. A stored x[j,g] holds exactly
// the bits its evaluation gives, so starting from it changes no result.
//
// Every vector of the chain is loaded and combined once per channel group and then
// reused for all frames; the results do not depend on the loop order.
#pragma once

#include <algorithm>
#include <cstddef>

#include "graphs/cnn_sizes.h"
#include "graphs/simd/elementwise.h"
#include "graphs/simd/f32x4.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {

// A chain evaluates at most every block of its stream.
inline constexpr int kMaxChainLinks = cnn_schedule::kBlocks;

// Vectors of one block's residual step for one stream, channel 0 of the stream.
struct ResidualLink {
  const float* inverseDeviation;
  const float *edgeBias, *gamma, *beta, *mean;
  const float* mixing[cnn_schedule::kMaxNeighbours];  // mixing outputs into the stream, in summation order
};

struct StreamChain {
  std::size_t frames, width;       // T, w (a multiple of sixteen)
  const float* raw;                // raw conv3 output at the stream's first channel
  std::size_t rawFrameStride;      // floats between frames of the raw conv3 output (4w)
  const float* start;              // a stored x[j,g], dense [T][w], or null to begin at x[0,g]
  const float* conv3InverseDeviation;  // at the stream's first channel, likewise below
  const float *conv3Bias, *conv3Gamma, *conv3Beta, *conv3Mean;
  bool threeTerms;                 // streams 1 and 2 sum three mixing outputs
  int links;                       // K: the chain evaluates x[j+K,g] (x[K,g] from x[0,g])
  ResidualLink link[kMaxChainLinks];
};

// Channels are taken sixteen at a time (four groups of four, one cache line of each
// tensor row), so every row of every tensor the chain reads is used whole.
inline constexpr std::size_t kChainGroups = 4;
inline constexpr std::size_t kChainChannels = 4 * kChainGroups;

// Per block of sixteen channels, the chain's vectors combined once.
struct ChainBlockConstants {
  __m128 conv3Scale[kChainGroups], conv3Shift[kChainGroups], conv3Bias[kChainGroups];
  struct Link {
    __m128 scale[kChainGroups], mean[kChainGroups], beta[kChainGroups];
    __m128 edgeTerm[kChainGroups];  // e*3.0 for three terms, e otherwise
    const float* mixing[cnn_schedule::kMaxNeighbours];
  } link[kMaxChainLinks];
};

inline void LoadChainBlock(const StreamChain& chain, std::size_t c, __m128 three, ChainBlockConstants& block) {
  for (std::size_t q = 0; q < kChainGroups; ++q) {
    const std::size_t i = c + 4 * q;
    block.conv3Scale[q] = simd::NormScale(simd::Load4(chain.conv3InverseDeviation + i), simd::Load4(chain.conv3Gamma + i));
    block.conv3Shift[q] = simd::NormShift(simd::Load4(chain.conv3Beta + i), block.conv3Scale[q], simd::Load4(chain.conv3Mean + i));
    block.conv3Bias[q] = simd::Load4(chain.conv3Bias + i);
  }
  for (int j = 0; j < chain.links; ++j) {
    const ResidualLink& link = chain.link[j];
    ChainBlockConstants::Link& target = block.link[j];
    for (std::size_t q = 0; q < kChainGroups; ++q) {
      const std::size_t i = c + 4 * q;
      target.scale[q] = simd::NormScale(simd::Load4(link.inverseDeviation + i), simd::Load4(link.gamma + i));
      target.mean[q] = simd::Load4(link.mean + i);
      target.beta[q] = simd::Load4(link.beta + i);
      const __m128 e = simd::Load4(link.edgeBias + i);
      target.edgeTerm[q] = chain.threeTerms ? simd::Mul(e, three) : e;
    }
    for (int n = 0; n < cnn_schedule::kMaxNeighbours; ++n) target.mixing[n] = link.mixing[n] ? link.mixing[n] + c : nullptr;
  }
}

// The chain's last block output at frame t for the sixteen channels of the block.
template <bool kThreeTerms>
inline void EvaluateChainAt(const StreamChain& chain, const ChainBlockConstants& block, std::size_t t,
                            std::size_t c, __m128 (&x)[kChainGroups]) {
  const std::size_t offset = t * chain.width;
  if (chain.start != nullptr) {
    for (std::size_t q = 0; q < kChainGroups; ++q) x[q] = simd::Load4(chain.start + offset + c + 4 * q);
  } else {
    const float* raw = chain.raw + t * chain.rawFrameStride + c;
    for (std::size_t q = 0; q < kChainGroups; ++q) {
      x[q] = simd::BatchNormWithBias(simd::Load4(raw + 4 * q), block.conv3Bias[q], block.conv3Scale[q],
                                     block.conv3Shift[q]);
    }
  }
  for (int j = 0; j < chain.links; ++j) {
    const ChainBlockConstants::Link& link = block.link[j];
    const float* a = link.mixing[0] + offset;
    const float* b = link.mixing[1] + offset;
    for (std::size_t q = 0; q < kChainGroups; ++q) {
      __m128 sum = simd::Add(simd::Load4(a + 4 * q), simd::Load4(b + 4 * q));
      sum = simd::Add(sum, link.edgeTerm[q]);
      if constexpr (kThreeTerms) {
        sum = simd::Add(sum, simd::Load4(link.mixing[2] + offset + 4 * q));
      } else {
        sum = simd::Add(sum, link.edgeTerm[q]);
      }
      x[q] = simd::Relu(simd::Add(simd::Add(x[q], link.beta[q]),
                                  simd::Mul(simd::Sub(sum, link.mean[q]), link.scale[q])));
    }
  }
}

// Sixteen-channel blocks of the widest stream of either network.
inline constexpr std::size_t kMaxChainBlocks =
    std::max(kCnn1Sizes.streamWidth, kCnn2Sizes.streamWidth) / kChainChannels;

// Calls sink(t, c, x) with the chain's last block output at frame t for channels
// c .. c + 15 (four groups), for every frame and every block of sixteen channels of
// the stream. Frames are the outer loop so that every tensor is read row after row.
// The sink may write over the rows of frame t and channels c .. c + 15 of the
// tensors the chain reads: they have been read by then.
template <typename Sink>
void EvaluateStreamChain(const StreamChain& chain, __m128 three, Sink&& sink) {
  ChainBlockConstants blocks[kMaxChainBlocks];
  const std::size_t blockCount = chain.width / kChainChannels;
  for (std::size_t b = 0; b < blockCount; ++b) LoadChainBlock(chain, b * kChainChannels, three, blocks[b]);
  __m128 x[kChainGroups];
  for (std::size_t t = 0; t < chain.frames; ++t) {
    for (std::size_t b = 0; b < blockCount; ++b) {
      if (chain.threeTerms) {
        EvaluateChainAt<true>(chain, blocks[b], t, b * kChainChannels, x);
      } else {
        EvaluateChainAt<false>(chain, blocks[b], t, b * kChainChannels, x);
      }
      sink(t, b * kChainChannels, x);
    }
  }
}

}  // namespace velunor::cnn
