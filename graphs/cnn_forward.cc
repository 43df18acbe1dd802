/*
 * Evaluates a convolutional network by walking a sequence of steps that read and write places
 * named by the scratch plan. EvaluateNetwork binds the network's description, the caller's buffers
 * and the weight regions into one CnnRun, and ForEachStep then passes each step to RunStep.
 * Results travel between steps through those places, so order matters: a normalisation needs both
 * the convolution result and the inverse deviations to be in place before it runs. What differs
 * between the networks comes from the CnnNetwork data, not from separate code paths here.
 */
#include "graphs/cnn_forward.h"

#include "graphs/cnn_convolution.h"
#include "graphs/cnn_passes.h"
#include "graphs/cnn_residual.h"
#include "graphs/cnn_run.h"
#include "graphs/cnn_step_sequence.h"
#include "graphs/cnn_tail.h"

namespace velunor::cnn {

namespace {

// Every step kind has its case and there is no default, so a kind added to the
// sequence and forgotten here does not compile (-Wswitch).
void RunStep(const CnnRun& run, const Step& step) {
  const CnnNetwork& n = *run.network;
  const CnnSizes& z = n.sizes;
  const ScratchPlan& plan = *run.plan;
  // Block and stream are read by the residual cases alone; the stem and tail cases take everything
  // from the network and the plan.
  const int k = step.block, g = step.stream;
  switch (step.kind) {
    // Stem: conv1 and conv2 normalised in place with their bias; conv3 left raw, its
    // inverse deviation kept for every later evaluation of the stream inputs.
    case StepKind::kConv1:
      Convolve(run.runOptions, run.at(plan.conv1Output), run.input, run.constant(n.kernels.conv1), n.shapes.conv1);
      break;
    case StepKind::kConv1InverseDeviation:
      run.computeInverseDeviations(n.conv1Norm.variance, z.conv1Channels, plan.conv1InverseDeviation);
      break;
    case StepKind::kConv1Normalisation:
      // Input and output are the same place, so the raw convolution result is gone afterwards and
      // conv2 reads the normalised values.
      NormaliseWithBias(run.at(plan.conv1Output), run.at(plan.conv1Output), z.frames, z.conv1Channels,
                        run.at(plan.conv1InverseDeviation), run.vectors(n.conv1Norm));
      break;
    case StepKind::kConv2:
      Convolve(run.runOptions, run.at(plan.conv2Output), run.at(plan.conv1Output), run.constant(n.kernels.conv2),
               n.shapes.conv2);
      break;
    case StepKind::kConv2InverseDeviation:
      run.computeInverseDeviations(n.conv2Norm.variance, z.conv2Channels, plan.conv2InverseDeviation);
      break;
    case StepKind::kConv2Normalisation:
      // Conv2 has stride 2, which halves the frames: 1000 input frames give (0 + 999 + 1 + 1 - 3)
      // / 2 + 1 = 500.
      NormaliseWithBias(run.at(plan.conv2Output), run.at(plan.conv2Output), z.frames / 2, z.conv2Channels,
                        run.at(plan.conv2InverseDeviation), run.vectors(n.conv2Norm));
      break;
    case StepKind::kConv3:
      Convolve(run.runOptions, run.at(plan.conv3Output), run.at(plan.conv2Output), run.constant(n.kernels.conv3),
               n.shapes.conv3);
      break;
    case StepKind::kConv3InverseDeviation:
      run.computeInverseDeviations(n.conv3Norm.variance, z.conv3Channels, plan.conv3InverseDeviation);
      break;

    // Residual blocks, in the wavefront issue order.
    case StepKind::kResidualInverseDeviation:
      PutInverseDeviation(run, BlockNormalisation::kResidual, k, g);
      break;
    case StepKind::kStageInput:
      StageBlockInput(run, k, g);
      break;
    case StepKind::kFirstConvolution:
      // The kernel is found by the step's constant buffer number, while block and stream choose
      // where the result goes.
      Convolve(run.runOptions, run.at(plan.stepPlaces(k, g).firstResult), BlockInput(run, k, g),
               run.constant(n.residualKernel(step.buffer)), n.shapes.block);
      break;
    case StepKind::kFirstInverseDeviation:
      PutInverseDeviation(run, BlockNormalisation::kFirst, k, g);
      break;
    case StepKind::kHiddenActivation:
      // Reads the first convolution's result and writes the activation to the hidden place, from
      // which the mixing convolutions take their input. The first inverse deviation of the same
      // block and stream must already be there.
      NormaliseWithBias(run.at(plan.stepPlaces(k, g).firstResult), run.at(plan.hiddenPlace(k, g)), z.streamFrames(),
                        z.streamWidth, run.at(plan.stepPlaces(k, g).firstInverseDeviation),
                        run.vectors(n.firstNormalisation(k, g)));
      break;
    case StepKind::kMixingConvolution:
      // Here g is the receiving stream and step.source the one whose hidden activation is read.
      // Each source has its own slot, chosen by its position among the sources of g, so
      // contributions are kept apart rather than added here.
      Convolve(run.runOptions, run.slot(plan.mixingSlot(k, g, SourcePosition(g, step.source))),
               run.at(plan.hiddenPlace(k, step.source)), run.constant(n.residualKernel(step.buffer)), n.shapes.block);
      break;

    // Tail: concatenation, up1 and up2 with their normalisations, head, output function.
    case StepKind::kConcatenation:
      ConcatenateStreams(run);
      break;
    case StepKind::kUp1:
      Convolve(run.runOptions, run.at(plan.up1Output), run.at(plan.concatenated), run.constant(n.kernels.up1),
               n.shapes.up1);
      break;
    case StepKind::kUp1InverseDeviation:
      run.computeInverseDeviations(n.up1Norm.variance, z.up1Channels, plan.up1InverseDeviation);
      break;
    case StepKind::kUp1Normalisation:
      // Up1 doubles the stream frames, so its result has half the network's frames: 250 frames in
      // give (2 + 498 + 1 + 1 - 3) / 1 + 1 = 500.
      NormaliseWithoutBias(run.at(plan.up1Output), z.frames / 2, z.up1Channels, run.at(plan.up1InverseDeviation),
                           run.vectors(n.up1Norm));
      break;
    case StepKind::kUp2:
      Convolve(run.runOptions, run.at(plan.up2Output), run.at(plan.up1Output), run.constant(n.kernels.up2),
               n.shapes.up2);
      break;
    case StepKind::kUp2InverseDeviation:
      run.computeInverseDeviations(n.up2Norm.variance, z.up2Channels, plan.up2InverseDeviation);
      break;
    case StepKind::kUp2Normalisation:
      NormaliseUp2(run);
      break;
    case StepKind::kHead:
      Convolve(run.runOptions, run.at(plan.headOutput), run.at(plan.up2Output), run.constant(n.kernels.head),
               n.shapes.head);
      break;
    case StepKind::kOutputFunction:
      // Works in place on the head's result, so it must run exactly once, after the head
      // convolution.
      n.outputFunction(run.at(plan.headOutput), run.cnn1Region, run.region);
      break;
  }
}

}  // namespace

void EvaluateNetwork(const CnnNetwork& network, const unsigned char* image,
                     const xla::ExecutableRunOptions* run_options, void** buffer_table) {
  // The initialisers are positional and must follow the order of CnnRun's fields. The last two are
  // the network's own region and CNN1's, which holds literals that CNN2's output function also
  // reads; for CNN1 both pointers are equal.
  const CnnRun run{&network,
                   network.plan,
                   run_options,
                   static_cast<const float*>(buffer_table[network.buffers.parameter]),
                   static_cast<unsigned char*>(buffer_table[network.buffers.scratch]),
                   static_cast<unsigned char*>(buffer_table[network.buffers.output]),
                   image + network.region.imageOffset,
                   image + image::kCnn1.imageOffset};
  // The flag is false for CNN1, whose up2 has a folded scale and shift and whose up2Norm is all
  // kNone, so there is no variance from which up2 inverse deviations could be computed. It is true
  // for CNN2.
  ForEachStep(!network.foldedUp2, [&run](const Step& step) { RunStep(run, step); });
  static_cast<void**>(buffer_table[network.buffers.resultTuple])[0] = run.output;
}

}  // namespace velunor::cnn
