/*
 * Compares float tensors in two ways. The exact checks work on bytes, so +0 and -0 differ while
 * NaNs with equal bits match. The tolerant check makes two passes: it first derives a scale per
 * channel from the expected values, then holds the elements to a bound built on it.
 */
#include "testing/support/float_comparisons.h"

#include <cmath>
#include <cstring>

namespace velunor::testing {

std::ptrdiff_t FirstBitDifference(const float* a, const float* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::memcmp(a + i, b + i, sizeof(float)) != 0) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

std::ptrdiff_t FirstBitDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // Index 0 counts as a difference even if one vector is empty, so callers that test for -1 see
  // the mismatch.
  if (a.size() != b.size()) return 0;
  return FirstBitDifference(a.data(), b.data(), a.size());
}

::testing::AssertionResult SameBits(const float* actual, const float* expected, std::size_t count,
                                    int channels) {
  const std::ptrdiff_t at = FirstBitDifference(actual, expected, count);
  // Past this point `at` is a valid index; with 71 channels, element 75 is reported as frame 1,
  // channel 4.
  if (at < 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first difference at element " << at << " (frame "
                                       << at / channels << ", channel " << at % channels
                                       << "): " << actual[at] << " vs " << expected[at];
}

bool SameRow(const std::vector<float>& a, const std::vector<float>& b, int frame, int channels) {
  return std::memcmp(a.data() + frame * channels, b.data() + frame * channels,
                     channels * sizeof(float)) == 0;
}

void ExpectNearReference(const std::vector<float>& actual, const std::vector<float>& expected,
                         int channels, double relative) {
  ASSERT_EQ(actual.size(), expected.size());
  ASSERT_EQ(expected.size() % channels, 0u);
  const std::size_t frames = expected.size() / channels;
  std::vector<double> typical(channels, 0.0);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Squares are summed in double, where the square of the largest float still fits.
    typical[i % channels] += static_cast<double>(expected[i]) * expected[i];
  }
  for (double& value : typical) value = std::sqrt(value / static_cast<double>(frames));
  std::size_t failures = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // With relative 1e-6, an expected value of 2 and a typical value of 4 give a bound of 6e-6.
    const double bound = relative * (std::fabs(expected[i]) + typical[i % channels]);
    // The negated comparison makes a NaN on either side a failure. Failures past the fifth are
    // counted but not printed.
    if (!(std::fabs(static_cast<double>(actual[i]) - expected[i]) <= bound) && ++failures <= 5) {
      ADD_FAILURE() << "element " << i << ": " << actual[i] << " against " << expected[i]
                    << " (bound " << bound << ")";
    }
  }
  EXPECT_EQ(failures, 0u);
}

}  // namespace velunor::testing
