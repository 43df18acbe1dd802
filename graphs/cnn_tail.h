// The tail of the convolutional networks: the stream concatenation, which evaluates
// block 9's last step itself one element at a time; up1 and up2 with their
// normalisations; the head convolution into the output buffer; the output function.
#pragma once

#include "graphs/cnn_convolution.h"
#include "graphs/cnn_passes.h"
#include "graphs/cnn_residual.h"
#include "graphs/cnn_residual_chain.h"
#include "graphs/cnn_run.h"
#include "graphs/cnn_stem.h"
#include "graphs/cnn_step_sequence.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {

template <typename Network>
struct Tail {
  static constexpr std::size_t kWidth = Network::kStreamWidth;
  static constexpr std::size_t kFrames = Network::kInputFrames / 4;
  static constexpr std::size_t kConcatenatedChannels = 4 * kWidth;
  static constexpr std::size_t kUp2Channels = kWidth;

  // x[9,g] for every element of stream g, written at concatenated channels w*g ...
  static void ConcatenateStream(const CnnRun& run, int g) {
    const ScratchPlan& plan = *run.plan;
    constexpr int kLast = 9;
    const StreamChain chain = Residual<Network>::Chain(run, g, kLast - 1);
    const image::NormRecord record = Network::ResidualNormalisation(kLast, g);
    const float* inverseDeviation = run.at(plan.stepPlaces(kLast, g).residualInverseDeviation);
    const float* edgeBias = run.constant(record.bias);
    const float* gamma = run.constant(record.gamma);
    const float* beta = run.constant(record.beta);
    const float* mean = run.constant(record.mean);
    const float three = *run.shared(cnn1_layout::kThreeSingle);
    const int terms = cnn_schedule::kNeighbourCount[g];
    const float* mixing[3] = {};
    for (int n = 0; n < terms; ++n) mixing[n] = run.slot(plan.mixingSlot(kLast, g, n));
    float* concatenated = run.at(plan.concatenated) + kWidth * static_cast<std::size_t>(g);
    // Streams 0 and 3 add beta to the scaled term first, streams 1 and 2 the block input.
    const bool threeTerms = terms == 3;

    EvaluateStreamChain(chain, Residual<Network>::ThreeSplat(run), [&](std::size_t t, std::size_t c,
                                                                         const __m128(&x8)[kChainGroups]) {
      alignas(16) float input[kChainChannels];
      for (std::size_t q = 0; q < kChainGroups; ++q) simd::Store4(input + 4 * q, x8[q]);
      for (std::size_t lane = 0; lane < kChainChannels; ++lane) {
        const std::size_t i = c + lane, at = t * kWidth + i;
        const float e = edgeBias[i];
        float sum = (mixing[0][at] + mixing[1][at]);
        float y;
        if (threeTerms) {
          sum = (sum + e * three) + mixing[2][at];
        } else {
          sum = (sum + e) + e;
        }
        const float s = inverseDeviation[i] * gamma[i];
        const float scaled = (sum - mean[i]) * s;
        if (threeTerms) {
          y = (scaled + input[lane]) + beta[i];
        } else {
          y = (scaled + beta[i]) + input[lane];
        }
        concatenated[t * kConcatenatedChannels + i] = simd::Relu(y);
      }
    });
  }

  static void Run(const CnnRun& run, const Step& step) {
    const ScratchPlan& plan = *run.plan;
    switch (step.kind) {
      case StepKind::kConcatenation:
        for (int g = 0; g < 4; ++g) ConcatenateStream(run, g);
        break;
      case StepKind::kUp1:
        Convolve(run.runOptions, run.at(plan.up1Output), run.at(plan.concatenated),
                 run.constant(Network::kUp1Kernel), ConvolutionShapes<Network>::kUp1);
        break;
      case StepKind::kUp1InverseDeviation:
        ComputeInverseDeviations(run.constant(Network::kUp1Norm.variance), Network::kUp1Channels,
                                 run.at(plan.up1InverseDeviation), InverseDeviationLiteralsOf(run));
        break;
      case StepKind::kUp1Normalisation:
        NormaliseWithoutBias(run.at(plan.up1Output), 2 * kFrames, Network::kUp1Channels,
                             run.at(plan.up1InverseDeviation), VectorsOf(run, Network::kUp1Norm));
        break;
      case StepKind::kUp2:
        Convolve(run.runOptions, run.at(plan.up2Output), run.at(plan.up1Output), run.constant(Network::kUp2Kernel),
                 ConvolutionShapes<Network>::kUp2);
        break;
      case StepKind::kUp2InverseDeviation:
        if constexpr (!Network::kFoldedUp2) {
          ComputeInverseDeviations(run.constant(Network::kUp2Norm.variance), kUp2Channels,
                                   run.at(plan.up2InverseDeviation), InverseDeviationLiteralsOf(run));
        }
        break;
      case StepKind::kUp2Normalisation:
        if constexpr (Network::kFoldedUp2) {
          const float* scale[kUp2Channels / 4];
          const float* shift[kUp2Channels / 4];
          for (int i = 0; i < static_cast<int>(kUp2Channels / 4); ++i) {
            scale[i] = run.constant(Network::UpFoldedScale(i));
            shift[i] = run.constant(Network::UpFoldedShift(i));
          }
          ApplyFoldedScaleShift(run.at(plan.up2Output), 4 * kFrames, kUp2Channels, scale, shift);
        } else {
          NormaliseWithoutBias(run.at(plan.up2Output), 4 * kFrames, kUp2Channels, run.at(plan.up2InverseDeviation),
                               VectorsOf(run, Network::kUp2Norm));
        }
        break;
      case StepKind::kHead:
        Convolve(run.runOptions, run.at(plan.headOutput), run.at(plan.up2Output), run.constant(Network::kHeadKernel),
                 ConvolutionShapes<Network>::kHead);
        break;
      case StepKind::kOutputFunction:
        Network::OutputFunction(run.at(plan.headOutput), run.cnn1Region, run.region);
        break;
      default:
        break;
    }
  }
};

}  // namespace velunor::cnn
