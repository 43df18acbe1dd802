// The stem of the convolutional networks: conv1 and conv2, each normalised in place
// with its bias; conv3, left raw, with its inverse deviation kept for every later
// evaluation of the stream inputs.
#pragma once

#include "graphs/cnn_convolution.h"
#include "graphs/cnn_passes.h"
#include "graphs/cnn_run.h"
#include "graphs/cnn_step_sequence.h"
#include "weights/cnn1_layout.h"
#include "weights/layout_types.h"

namespace velunor::cnn {

// Turns a record's offsets into pointers into the weight image. An offset of image::kNone becomes
// a null pointer instead of an address, so an absent vector can be told from a present one. The
// result is filled by position, so the order here must match the fields of NormVectors.
inline NormVectors VectorsOf(const CnnRun& run, const image::NormRecord& record) {
  auto at = [&](std::size_t offset) { return offset == image::kNone ? nullptr : run.constant(offset); };
  return {at(record.variance), at(record.bias), at(record.gamma), at(record.beta), at(record.mean)};
}

// The literals are addressed through CNN1's layout whichever Network the stem is built for, hence
// run.shared and not run.constant.
inline simd::InverseDeviationLiterals InverseDeviationLiteralsOf(const CnnRun& run) {
  return simd::LoadInverseDeviationLiterals(run.shared(cnn1_layout::kEpsilonSplat),
                                            run.shared(cnn1_layout::kMinusThreeSplat),
                                            run.shared(cnn1_layout::kMinusHalfSplat));
}

// Holds no state: Network fixes the sizes at compile time, and results pass from one Run call to
// the next through the scratch places named in the plan.
template <typename Network>
struct Stem {
  static constexpr std::size_t kFrames1 = Network::kInputFrames;
  // Rows of conv2's output: 1000 input frames give 500 here.
  static constexpr std::size_t kFrames2 = kFrames1 / 2;
  static constexpr std::size_t kFrames3 = kFrames2 / 2;
  static constexpr std::size_t kConv3Channels = 4 * Network::kStreamWidth;
  // conv3 is left out because the stem never hands its output to NormaliseWithBias.
  static_assert(Network::kConv1Channels <= kMaxNormalisedChannels && Network::kConv2Channels <= kMaxNormalisedChannels &&
                Network::kUp1Channels <= kMaxNormalisedChannels);

  // Performs the single step it is given, so the caller must keep the sequence's order: each
  // convolution after the first reads what the previous normalisation left behind.
  static void Run(const CnnRun& run, const Step& step) {
    const ScratchPlan& plan = *run.plan;
    switch (step.kind) {
      case StepKind::kConv1:
        Convolve(run.runOptions, run.at(plan.conv1Output), run.input, run.constant(Network::kConv1Kernel),
                 ConvolutionShapes<Network>::kConv1);
        break;
      case StepKind::kConv1InverseDeviation:
        // Reads only the variance constants, not conv1's output, but has to finish before the
        // normalisation that uses the result.
        ComputeInverseDeviations(run.constant(Network::kConv1Norm.variance), Network::kConv1Channels,
                                 run.at(plan.conv1InverseDeviation), InverseDeviationLiteralsOf(run));
        break;
      case StepKind::kConv1Normalisation:
        // Source and destination are the same tensor, so running this step twice would normalise
        // twice.
        NormaliseWithBias(run.at(plan.conv1Output), run.at(plan.conv1Output), kFrames1, Network::kConv1Channels,
                          run.at(plan.conv1InverseDeviation), VectorsOf(run, Network::kConv1Norm));
        break;
      case StepKind::kConv2:
        Convolve(run.runOptions, run.at(plan.conv2Output), run.at(plan.conv1Output),
                 run.constant(Network::kConv2Kernel),
                 ConvolutionShapes<Network>::kConv2);
        break;
      case StepKind::kConv2InverseDeviation:
        ComputeInverseDeviations(run.constant(Network::kConv2Norm.variance), Network::kConv2Channels,
                                 run.at(plan.conv2InverseDeviation), InverseDeviationLiteralsOf(run));
        break;
      case StepKind::kConv2Normalisation:
        NormaliseWithBias(run.at(plan.conv2Output), run.at(plan.conv2Output), kFrames2, Network::kConv2Channels,
                          run.at(plan.conv2InverseDeviation), VectorsOf(run, Network::kConv2Norm));
        break;
      case StepKind::kConv3:
        Convolve(run.runOptions, run.at(plan.conv3Output), run.at(plan.conv2Output),
                 run.constant(Network::kConv3Kernel), ConvolutionShapes<Network>::kConv3);
        break;
      case StepKind::kConv3InverseDeviation:
        ComputeInverseDeviations(run.constant(Network::kConv3Norm.variance), kConv3Channels,
                                 run.at(plan.conv3InverseDeviation), InverseDeviationLiteralsOf(run));
        break;
      // Steps of other kinds, such as kUp1, do nothing here and raise no error.
      default:
        break;
    }
  }
};

}  // namespace velunor::cnn
