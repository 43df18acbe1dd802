/*
 * Compares a float32 run with a double-precision trace at three points along the network:
 * concatenated tensor, head and output. The first two tolerances are rounding per convolution,
 * times path depth, times the exact tensor's largest magnitude. The output tolerance is built from
 * the head's, so the order of the steps follows the data.
 */
#include "testing/support/cnn_agreement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velunor::testing {
namespace {

// 2^-24, the largest relative error of rounding one result to a normal float32.
constexpr double kUnitRoundoff = 1.0 / (1 << 24);

double LargestMagnitude(const reference::Tensor& t) {
  double m = 0.0;
  // A NaN element leaves m as it was, because std::max compares m < NaN, which is false.
  for (float v : t) m = std::max(m, std::fabs(static_cast<double>(v)));
  return m;
}

// Largest deviation, and whether every element lies within the tolerance.
void ExpectClose(const float* actual, const float* expected, std::size_t count, double tolerance,
                 const char* what) {
  double worst = 0.0;
  std::size_t worstAt = 0;
  for (std::size_t e = 0; e < count; ++e) {
    const double d = std::fabs(static_cast<double>(actual[e]) - expected[e]);
    if (!(d <= worst)) {
      worst = d;
      worstAt = e;
    }
  }
  EXPECT_LE(worst, tolerance) << what << ": element " << worstAt << " is " << actual[worstAt]
                              << ", double-precision convolutions give " << expected[worstAt];
  std::printf("%s: largest deviation %.3g, tolerance %.3g\n", what, worst, tolerance);
}

}  // namespace

void ExpectFloat32Agreement(const reference::CnnTrace& single, const reference::CnnTrace& exact,
                            const std::vector<float>& libraryOutput, const NetworkDepth& depth,
                            float outputGain) {
  // For example, a fan-in of 1024 gives 32 * 2^-24 = 2^-19, about 1.9e-6 per convolution.
  const double perConvolution = kUnitRoundoff * std::sqrt(static_cast<double>(depth.largestFanIn));
  // ExpectClose takes raw pointers and one count for both, so a size mismatch has to end the check
  // here.
  ASSERT_EQ(single.concatenated.size(), exact.concatenated.size());
  ASSERT_EQ(single.head.size(), exact.head.size());
  ASSERT_EQ(libraryOutput.size(), exact.output.size());

  const double concatenatedTolerance =
      perConvolution * depth.convolutionsToConcatenation * LargestMagnitude(exact.concatenated);
  ExpectClose(single.concatenated.data(), exact.concatenated.data(), exact.concatenated.size(),
              concatenatedTolerance, "concatenated tensor");

  const double headTolerance = perConvolution * depth.convolutionsToHead * LargestMagnitude(exact.head);
  ExpectClose(single.head.data(), exact.head.data(), exact.head.size(), headTolerance, "head");

  // The output function adds a few roundings of its own, relative to the output.
  const double outputTolerance =
      headTolerance * outputGain + 16.0 * kUnitRoundoff * LargestMagnitude(exact.output);
  ExpectClose(libraryOutput.data(), exact.output.data(), libraryOutput.size(), outputTolerance,
              "output");
}

}  // namespace velunor::testing
