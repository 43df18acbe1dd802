// How closely a float32 evaluation of a convolutional network must follow one whose
// convolutions sum in double precision.
//
// A float32 convolution with n = taps * in terms per output sums with a rounding error
// that grows like sqrt(n) units of 2^-24 of the terms' magnitude; along a path of L
// convolutions (normalised between them, so the magnitudes stay comparable) the
// errors add up at most linearly in L. So the float32 result may deviate from the
// double-precision one by about 2^-24 * sqrt(n) * L of the tensor's largest magnitude;
// the tolerance allows four times that. The output function then scales a head error
// by at most its steepest slope.
#pragma once

#include <vector>

#include "testing/reference/cnn_reference.h"

namespace velunor::testing {

struct NetworkDepth {
  int convolutionsToConcatenation;  // stem and nine blocks of first plus mixing convolution
  int convolutionsToHead;           // and the two up-convolutions and the head
  int largestFanIn;                 // taps * input channels of the widest convolution
};

inline constexpr NetworkDepth kCnn1Depth{3 + 9 * 2, 3 + 9 * 2 + 3, 7 * 1033};
inline constexpr NetworkDepth kCnn2Depth{3 + 9 * 2, 3 + 9 * 2 + 3, 7 * 1036};

// Checks the float32 reference's concatenated tensor and head against the double one,
// and the library's output against the double reference's output. `outputGain` is the
// largest slope of the output function.
void ExpectFloat32Agreement(const reference::CnnTrace& single, const reference::CnnTrace& exact,
                            const std::vector<float>& libraryOutput, const NetworkDepth& depth,
                            float outputGain);

}  // namespace velunor::testing
