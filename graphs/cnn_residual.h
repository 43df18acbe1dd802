// The residual blocks of the convolutional networks, step by step in the wavefront
// issue order: staged block inputs (the residual chain evaluated again), first
// convolutions, hidden activations, mixing convolutions and the inverse deviations
// of both normalisations, copied where the network stores them and computed where it
// keeps variance vectors.
#pragma once

#include <cstring>

#include "graphs/cnn_convolution.h"
#include "graphs/cnn_passes.h"
#include "graphs/cnn_residual_chain.h"
#include "graphs/cnn_run.h"
#include "graphs/cnn_stem.h"
#include "graphs/cnn_step_sequence.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {

template <typename Network>
struct Residual {
  static constexpr std::size_t kWidth = Network::kStreamWidth;
  static constexpr std::size_t kFrames = Network::kInputFrames / 4;
  static_assert(kWidth % kChainChannels == 0);

  // The chain that evaluates x[links, stream].
  static StreamChain Chain(const CnnRun& run, int stream, int links) {
    const ScratchPlan& plan = *run.plan;
    const std::size_t first = kWidth * static_cast<std::size_t>(stream);
    StreamChain chain{};
    chain.frames = kFrames;
    chain.width = kWidth;
    chain.raw = run.at(plan.conv3Output) + first;
    chain.rawFrameStride = 4 * kWidth;
    chain.conv3InverseDeviation = run.at(plan.conv3InverseDeviation) + first;
    chain.conv3Bias = run.constant(Network::kConv3Norm.bias) + first;
    chain.conv3Gamma = run.constant(Network::kConv3Norm.gamma) + first;
    chain.conv3Beta = run.constant(Network::kConv3Norm.beta) + first;
    chain.conv3Mean = run.constant(Network::kConv3Norm.mean) + first;
    chain.threeTerms = cnn_schedule::kNeighbourCount[stream] == 3;
    chain.links = links;
    for (int j = 1; j <= links; ++j) {
      ResidualLink& link = chain.link[j - 1];
      const image::NormRecord record = Network::ResidualNormalisation(j, stream);
      link.inverseDeviation = run.at(plan.stepPlaces(j, stream).residualInverseDeviation);
      link.edgeBias = run.constant(record.bias);
      link.gamma = run.constant(record.gamma);
      link.beta = run.constant(record.beta);
      link.mean = run.constant(record.mean);
      for (int n = 0; n < 3; ++n) {
        link.mixing[n] = n < cnn_schedule::kNeighbourCount[stream] ? run.slot(plan.mixingSlot(j, stream, n)) : nullptr;
      }
    }
    return chain;
  }

  static __m128 ThreeSplat(const CnnRun& run) { return simd::Load4(run.shared(cnn1_layout::kThreeSplat)); }

  enum class Normalisation { kFirst, kResidual };

  // Puts the inverse deviation of one block normalisation into its place: a copy of
  // the stored vector where the network stores it, else computed from the variance.
  static void PutInverseDeviation(const CnnRun& run, Normalisation which, int block, int stream, Place place) {
    if constexpr (Network::kStoredInverseDeviations) {
      const std::size_t stored = which == Normalisation::kFirst ? Network::FirstInverseDeviation(block, stream)
                                                                : Network::ResidualInverseDeviation(block, stream);
      std::memcpy(run.at(place), run.constant(stored), kWidth * sizeof(float));
    } else {
      const image::NormRecord record = which == Normalisation::kFirst ? Network::FirstNormalisation(block, stream)
                                                                      : Network::ResidualNormalisation(block, stream);
      ComputeInverseDeviations(run.constant(record.variance), kWidth, run.at(place), InverseDeviationLiteralsOf(run));
    }
  }

  static void Run(const CnnRun& run, const Step& step) {
    const ScratchPlan& plan = *run.plan;
    const int k = step.block, g = step.stream;
    switch (step.kind) {
      case StepKind::kResidualInverseDeviation:
        PutInverseDeviation(run, Normalisation::kResidual, k, g, plan.stepPlaces(k, g).residualInverseDeviation);
        break;
      case StepKind::kStageInput: {
        float* staged = run.at(plan.stepPlaces(k, g).stagedInput);
        EvaluateStreamChain(Chain(run, g, k - 1), ThreeSplat(run),
                            [staged](std::size_t t, std::size_t c, const __m128(&x)[kChainGroups]) {
                              for (std::size_t q = 0; q < kChainGroups; ++q) {
                                simd::Store4(staged + t * kWidth + c + 4 * q, x[q]);
                              }
                            });
        break;
      }
      case StepKind::kFirstConvolution:
        Convolve(run.runOptions, run.at(plan.stepPlaces(k, g).firstResult),
                 run.at(plan.stepPlaces(k, g).stagedInput), run.constant(Network::ResidualKernel(step.buffer)),
                 ConvolutionShapes<Network>::kBlock);
        break;
      case StepKind::kFirstInverseDeviation:
        PutInverseDeviation(run, Normalisation::kFirst, k, g, plan.stepPlaces(k, g).firstInverseDeviation);
        break;
      case StepKind::kHiddenActivation:
        NormaliseWithBias(run.at(plan.stepPlaces(k, g).firstResult), run.at(plan.hiddenPlace(k, g)), kFrames,
                          kWidth, run.at(plan.stepPlaces(k, g).firstInverseDeviation),
                          VectorsOf(run, Network::FirstNormalisation(k, g)));
        break;
      case StepKind::kMixingConvolution:
        Convolve(run.runOptions, run.slot(plan.mixingSlot(k, g, SourcePosition(g, step.source))),
                 run.at(plan.hiddenPlace(k, step.source)), run.constant(Network::ResidualKernel(step.buffer)),
                 ConvolutionShapes<Network>::kBlock);
        break;
      default:
        break;
    }
  }

  // Position of source stream j in stream g's summation order.
  static int SourcePosition(int g, int j) {
    for (int n = 0; n < cnn_schedule::kNeighbourCount[g]; ++n) {
      if (cnn_schedule::kNeighbours[g][n] == j) return n;
    }
    return -1;
  }
};

}  // namespace velunor::cnn
