// The two instances of the convolutional architecture: per network its sizes, its
// buffers, its scratch plan, the positions of its constants and its three
// differences of form (stored or computed residual-block inverse deviations, folded
// scale and shift or batch normalisation after up2, and its output function).
// The stages themselves are written once, in cnn_stem.h, cnn_residual.h and
// cnn_tail.h, over these traits.
#pragma once

#include <cstddef>

#include "graphs/buffer_roles.h"
#include "graphs/cnn_output_functions.h"
#include "graphs/cnn_scratch_plan.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/image_regions.h"
#include "weights/layout_types.h"

namespace velunor::cnn {

struct Cnn1Network {
  static constexpr std::size_t kInputFrames = 1000, kInputChannels = 1033;
  static constexpr std::size_t kConv1Channels = 512, kConv2Channels = 256;
  static constexpr std::size_t kStreamWidth = 64;
  static constexpr std::size_t kUp1Channels = 128, kOutputChannels = 3;
  static constexpr BufferRoles kBuffers = kCnn1Buffers;
  static constexpr image::Region kRegion = image::kCnn1;
  static const ScratchPlan& Plan() { return kCnn1ScratchPlan; }

  static constexpr bool kStoredInverseDeviations = true;
  static constexpr bool kFoldedUp2 = true;

  static constexpr std::size_t kConv1Kernel = cnn1_layout::kConv1Kernel;
  static constexpr std::size_t kConv2Kernel = cnn1_layout::kConv2Kernel;
  static constexpr std::size_t kConv3Kernel = cnn1_layout::kConv3Kernel;
  static constexpr std::size_t kUp1Kernel = cnn1_layout::kUp1Kernel;
  static constexpr std::size_t kUp2Kernel = cnn1_layout::kUp2Kernel;
  static constexpr std::size_t kHeadKernel = cnn1_layout::kHeadKernel;
  static constexpr std::size_t ResidualKernel(int buffer) { return cnn1_layout::residualKernel(buffer); }

  static constexpr image::NormRecord kConv1Norm = cnn1_layout::kConv1Norm;
  static constexpr image::NormRecord kConv2Norm = cnn1_layout::kConv2Norm;
  static constexpr image::NormRecord kConv3Norm = cnn1_layout::kConv3Norm;
  static constexpr image::NormRecord kUp1Norm = cnn1_layout::kUp1Norm;
  static constexpr image::NormRecord FirstNormalisation(int block, int stream) {
    return cnn1_layout::firstNormalisation(block, stream);
  }
  static constexpr image::NormRecord ResidualNormalisation(int block, int stream) {
    return cnn1_layout::residualNormalisation(block, stream);
  }

  // Stored inverse deviations of the residual blocks.
  static constexpr std::size_t FirstInverseDeviation(int block, int stream) {
    return cnn1_layout::firstInverseDeviation(block, stream);
  }
  static constexpr std::size_t ResidualInverseDeviation(int block, int stream) {
    return cnn1_layout::residualInverseDeviation(block, stream);
  }
  // up2's folded scale and shift, group i serving channels 4i .. 4i + 3.
  static constexpr std::size_t UpFoldedScale(int group) { return cnn1_layout::upFoldedScale(group); }
  static constexpr std::size_t UpFoldedShift(int group) { return cnn1_layout::upFoldedShift(group); }

  static void OutputFunction(float* output, const unsigned char* cnn1Region, const unsigned char*) {
    ApplyCnn1OutputFunction(output, cnn1Region);
  }
};

struct Cnn2Network {
  static constexpr std::size_t kInputFrames = 800, kInputChannels = 1036;
  static constexpr std::size_t kConv1Channels = 1024, kConv2Channels = 1024;
  static constexpr std::size_t kStreamWidth = 256;
  static constexpr std::size_t kUp1Channels = 512, kOutputChannels = 71;
  static constexpr BufferRoles kBuffers = kCnn2Buffers;
  static constexpr image::Region kRegion = image::kCnn2;
  static const ScratchPlan& Plan() { return kCnn2ScratchPlan; }

  static constexpr bool kStoredInverseDeviations = false;
  static constexpr bool kFoldedUp2 = false;

  static constexpr std::size_t kConv1Kernel = cnn2_layout::kConv1Kernel;
  static constexpr std::size_t kConv2Kernel = cnn2_layout::kConv2Kernel;
  static constexpr std::size_t kConv3Kernel = cnn2_layout::kConv3Kernel;
  static constexpr std::size_t kUp1Kernel = cnn2_layout::kUp1Kernel;
  static constexpr std::size_t kUp2Kernel = cnn2_layout::kUp2Kernel;
  static constexpr std::size_t kHeadKernel = cnn2_layout::kHeadKernel;
  static constexpr std::size_t ResidualKernel(int buffer) { return cnn2_layout::residualKernel(buffer); }

  static constexpr image::NormRecord kConv1Norm = cnn2_layout::kConv1Norm;
  static constexpr image::NormRecord kConv2Norm = cnn2_layout::kConv2Norm;
  static constexpr image::NormRecord kConv3Norm = cnn2_layout::kConv3Norm;
  static constexpr image::NormRecord kUp1Norm = cnn2_layout::kUp1Norm;
  static constexpr image::NormRecord kUp2Norm = cnn2_layout::kUp2Norm;
  static constexpr image::NormRecord FirstNormalisation(int block, int stream) {
    return cnn2_layout::firstNormalisation(block, stream);
  }
  static constexpr image::NormRecord ResidualNormalisation(int block, int stream) {
    return cnn2_layout::residualNormalisation(block, stream);
  }

  static void OutputFunction(float* output, const unsigned char* cnn1Region, const unsigned char* cnn2Region) {
    ApplyCnn2OutputFunction(output, cnn1Region, cnn2Region);
  }
};

}  // namespace velunor::cnn
