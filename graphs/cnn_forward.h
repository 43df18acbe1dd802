// One run of a convolutional network: the step sequence executed over the network's
// buffers, its scratch plan and its region of the weight image.
#pragma once

#include "graphs/cnn_network.h"
#include "graphs/cnn_residual.h"
#include "graphs/cnn_run.h"
#include "graphs/cnn_stem.h"
#include "graphs/cnn_step_sequence.h"
#include "graphs/cnn_tail.h"
#include "weights/image_regions.h"

namespace velunor::cnn {

template <typename Network>
void EvaluateNetwork(const unsigned char* image, const xla::ExecutableRunOptions* run_options,
                     void** buffer_table) {
  const CnnRun run{&Network::Plan(),
                   run_options,
                   static_cast<const float*>(buffer_table[Network::kBuffers.parameter]),
                   static_cast<unsigned char*>(buffer_table[Network::kBuffers.scratch]),
                   static_cast<unsigned char*>(buffer_table[Network::kBuffers.output]),
                   image + Network::kRegion.imageOffset,
                   image + image::kCnn1.imageOffset};
  ForEachStep(!Network::kFoldedUp2, [&run](const Step& step) {
    switch (step.kind) {
      case StepKind::kConv1:
      case StepKind::kConv1InverseDeviation:
      case StepKind::kConv1Normalisation:
      case StepKind::kConv2:
      case StepKind::kConv2InverseDeviation:
      case StepKind::kConv2Normalisation:
      case StepKind::kConv3:
      case StepKind::kConv3InverseDeviation:
        Stem<Network>::Run(run, step);
        break;
      case StepKind::kResidualInverseDeviation:
      case StepKind::kStageInput:
      case StepKind::kFirstConvolution:
      case StepKind::kFirstInverseDeviation:
      case StepKind::kHiddenActivation:
      case StepKind::kMixingConvolution:
        Residual<Network>::Run(run, step);
        break;
      default:
        Tail<Network>::Run(run, step);
        break;
    }
  });
  static_cast<void**>(buffer_table[Network::kBuffers.resultTuple])[0] = run.output;
}

}  // namespace velunor::cnn
