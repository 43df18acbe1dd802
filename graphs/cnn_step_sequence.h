// The order of the steps of a convolutional network's run: the 132 convolutions in
// issue order with every elementwise pass placed between them. The network code runs
// this sequence, and the scratch-plan test replays it to check the lifetimes.
#pragma once

#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {

enum class StepKind {
  kConv1, kConv1InverseDeviation, kConv1Normalisation,
  kConv2, kConv2InverseDeviation, kConv2Normalisation,
  kConv3, kConv3InverseDeviation,
  kResidualInverseDeviation,  // of (block, stream), before x[block, stream] is first evaluated
  kStageInput,                // writes x[block - 1, stream] for the first convolution
  kFirstConvolution,
  kFirstInverseDeviation,
  kHiddenActivation,
  kMixingConvolution,         // source = the stream whose hidden activation it reads
  kConcatenation,             // block 9's last step, into the concatenated tensor
  kUp1, kUp1InverseDeviation, kUp1Normalisation,
  kUp2, kUp2InverseDeviation, kUp2Normalisation,
  kHead, kOutputFunction,
};

struct Step {
  StepKind kind;
  int block = 0, stream = 0, source = -1;
  int buffer = -1;  // constant buffer of a block convolution's kernel
};


// Calls visit(step) for each step of a run, in order. up2InverseDeviation is false
// where up2 uses a folded scale and shift.
template <typename Visit>
void ForEachStep(bool up2InverseDeviation, Visit&& visit) {
  visit(Step{StepKind::kConv1});
  visit(Step{StepKind::kConv1InverseDeviation});
  visit(Step{StepKind::kConv1Normalisation});
  visit(Step{StepKind::kConv2});
  visit(Step{StepKind::kConv2InverseDeviation});
  visit(Step{StepKind::kConv2Normalisation});
  visit(Step{StepKind::kConv3});
  visit(Step{StepKind::kConv3InverseDeviation});
  for (const cnn_schedule::BlockConvolution& convolution : cnn_schedule::kIssueOrder) {
    const int k = convolution.block, g = convolution.stream;
    if (convolution.source < 0) {
      if (k > 1) visit(Step{StepKind::kResidualInverseDeviation, k - 1, g});
      visit(Step{StepKind::kStageInput, k, g});
      visit(Step{StepKind::kFirstConvolution, k, g, -1, convolution.buffer});
      visit(Step{StepKind::kFirstInverseDeviation, k, g});
      visit(Step{StepKind::kHiddenActivation, k, g});
    } else {
      visit(Step{StepKind::kMixingConvolution, k, g, convolution.source, convolution.buffer});
    }
  }
  for (int g : cnn_schedule::kLastBlockStreamOrder) {
    visit(Step{StepKind::kResidualInverseDeviation, cnn_schedule::kBlocks, g});
  }
  visit(Step{StepKind::kConcatenation});
  visit(Step{StepKind::kUp1});
  visit(Step{StepKind::kUp1InverseDeviation});
  visit(Step{StepKind::kUp1Normalisation});
  visit(Step{StepKind::kUp2});
  if (up2InverseDeviation) visit(Step{StepKind::kUp2InverseDeviation});
  visit(Step{StepKind::kUp2Normalisation});
  visit(Step{StepKind::kHead});
  visit(Step{StepKind::kOutputFunction});
}

}  // namespace velunor::cnn
