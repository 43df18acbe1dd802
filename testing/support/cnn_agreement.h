// How closely a float32 evaluation of a convolutional network must follow one whose
// convolutions sum in double precision.
//
// A float32 convolution with n = taps * in terms per output sums with a rounding error
// that grows like sqrt(n) units of 2^-24 of the terms' magnitude; along a path of L
// convolutions (normalised between them, so the magnitudes stay comparable) the
// errors add up at most linearly in L. So the float32 result may deviate from the
// double-precision one by about 2^-24 * sqrt(n) * L of the tensor's largest magnitude,
// and the tolerance is that figure itself: adding the path's errors linearly already
// overstates them (they mostly cancel), so measured deviations stay about a hundred
// times below it. The output function then scales a head error by at most its
// steepest slope.
#pragma once

#include <vector>

#include "graphs/cnn_network.h"
#include "testing/reference/cnn_reference.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::testing {

struct NetworkDepth {
  int convolutionsToConcatenation;  // stem and nine blocks of first plus mixing convolution
  int convolutionsToHead;           // and the two up-convolutions and the head
  int largestFanIn;                 // taps * input channels of the widest convolution
};

// The stem's three convolutions, two per block on every path, then up1, up2 and head;
// conv1 has the widest fan-in.
constexpr NetworkDepth DepthOf(const cnn::CnnNetwork& n) {
  const int toConcatenation = 3 + 2 * cnn_schedule::kBlocks;
  return {toConcatenation, toConcatenation + 3, static_cast<int>(n.shapes.conv1.taps * n.shapes.conv1.inputChannels)};
}
inline constexpr NetworkDepth kCnn1Depth = DepthOf(cnn::kCnn1Network);
inline constexpr NetworkDepth kCnn2Depth = DepthOf(cnn::kCnn2Network);

// Checks the float32 reference's concatenated tensor and head against the double one,
// and the library's output against the double reference's output. `outputGain` is the
// largest slope of the output function.
void ExpectFloat32Agreement(const reference::CnnTrace& single, const reference::CnnTrace& exact,
                            const std::vector<float>& libraryOutput, const NetworkDepth& depth,
                            float outputGain);

}  // namespace velunor::testing
