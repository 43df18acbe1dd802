// The two instances of the convolutional architecture as data: per network its sizes
// and convolution shapes, its buffers, its scratch plan, the positions of its
// constants and its three differences of form:
//   - residual-block inverse deviations stored in the image (CNN1) or computed from
//     the variances (CNN2): the stored ones' positions, or null;
//   - up2 followed by a folded scale and shift (CNN1) or a batch normalisation
//     (CNN2): the folded vectors' positions, or null;
//   - the output function.
// The stages are written once, in cnn_forward.cc, cnn_residual.cc and cnn_tail.cc,
// over this description.
#pragma once

#include <cstddef>

#include "graphs/buffer_roles.h"
#include "graphs/cnn_convolution.h"
#include "graphs/cnn_output_functions.h"
#include "graphs/cnn_passes.h"
#include "graphs/cnn_residual_chain.h"
#include "graphs/cnn_scratch_plan.h"
#include "graphs/cnn_sizes.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/cnn_layout_rules.h"
#include "weights/image_regions.h"
#include "weights/layout_types.h"

namespace velunor::cnn {

using OutputFunction = void (*)(float* output, const unsigned char* cnn1Region, const unsigned char* region);

struct CnnNetwork {
  CnnSizes sizes;
  NetworkShapes shapes;
  BufferRoles buffers;
  image::Region region;
  const ScratchPlan* plan;

  // Region offsets of the kernels; residualKernel(buffer) for constant buffers 6..131.
  cnn_layout_rules::ConstantTensors kernels;
  std::size_t (*residualKernel)(int buffer);

  image::NormRecord conv1Norm, conv2Norm, conv3Norm, up1Norm;
  image::NormRecord up2Norm;  // all kNone where up2 has a folded scale and shift
  image::NormRecord (*firstNormalisation)(int block, int stream);
  image::NormRecord (*residualNormalisation)(int block, int stream);

  // Stored inverse deviations of the residual blocks (I1 and I2), or null where they
  // are computed from the variances.
  bool storedInverseDeviations;
  std::size_t (*firstInverseDeviation)(int block, int stream);
  std::size_t (*residualInverseDeviation)(int block, int stream);
  // up2's folded scale and shift, group i serving channels 4i .. 4i + 3, or null where
  // up2 is batch-normalised.
  bool foldedUp2;
  std::size_t (*upFoldedScale)(int group);
  std::size_t (*upFoldedShift)(int group);

  OutputFunction outputFunction;
};

inline constexpr image::NormRecord kNoRecord{image::kNone, image::kNone, image::kNone, image::kNone, image::kNone};

inline constexpr CnnNetwork kCnn1Network{
    kCnn1Sizes,
    ShapesOf(kCnn1Sizes),
    kCnn1Buffers,
    image::kCnn1,
    &kCnn1ScratchPlan,
    cnn1_layout::kKernels,
    cnn1_layout::ResidualKernel,
    cnn1_layout::kConv1Norm,
    cnn1_layout::kConv2Norm,
    cnn1_layout::kConv3Norm,
    cnn1_layout::kUp1Norm,
    kNoRecord,
    cnn1_layout::FirstNormalisation,
    cnn1_layout::ResidualNormalisation,
    true,
    cnn1_layout::FirstInverseDeviation,
    cnn1_layout::ResidualInverseDeviation,
    true,
    cnn1_layout::UpFoldedScale,
    cnn1_layout::UpFoldedShift,
    ApplyCnn1OutputFunction,
};

inline constexpr CnnNetwork kCnn2Network{
    kCnn2Sizes,
    ShapesOf(kCnn2Sizes),
    kCnn2Buffers,
    image::kCnn2,
    &kCnn2ScratchPlan,
    cnn2_layout::kKernels,
    cnn2_layout::ResidualKernel,
    cnn2_layout::kConv1Norm,
    cnn2_layout::kConv2Norm,
    cnn2_layout::kConv3Norm,
    cnn2_layout::kUp1Norm,
    cnn2_layout::kUp2Norm,
    cnn2_layout::FirstNormalisation,
    cnn2_layout::ResidualNormalisation,
    false,
    nullptr,
    nullptr,
    false,
    nullptr,
    nullptr,
    ApplyCnn2OutputFunction,
};

// The fixed-size arrays of the stages hold every network's widest case: the
// per-channel scale and shift of a normalisation pass, and the sixteen-channel blocks
// of a stream's residual chain.
constexpr bool FitsTheStageArrays(const CnnNetwork& n) {
  const CnnSizes& z = n.sizes;
  return z.conv1Channels <= kMaxNormalisedChannels && z.conv2Channels <= kMaxNormalisedChannels &&
         z.conv3Channels <= kMaxNormalisedChannels && z.up1Channels <= kMaxNormalisedChannels &&
         z.up2Channels <= kMaxNormalisedChannels && z.streamWidth % kChainChannels == 0 &&
         z.streamWidth / kChainChannels <= kMaxChainBlocks && z.up2Channels % 4 == 0;
}
static_assert(FitsTheStageArrays(kCnn1Network) && FitsTheStageArrays(kCnn2Network));

// Both forms of each difference are covered, each by one network.
static_assert(kCnn1Network.storedInverseDeviations && !kCnn2Network.storedInverseDeviations);
static_assert(kCnn1Network.foldedUp2 && !kCnn2Network.foldedUp2);

}  // namespace velunor::cnn
