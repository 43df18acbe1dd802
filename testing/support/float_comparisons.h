// Comparing a network's output with what it should be: to the bit, row by row, or
// within a tolerance that follows the scale of each channel.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace velunor::testing {

// Index of the first element whose bits differ, or -1. Vectors of different sizes
// differ at 0.
std::ptrdiff_t FirstBitDifference(const float* a, const float* b, std::size_t count);
std::ptrdiff_t FirstBitDifference(const std::vector<float>& a, const std::vector<float>& b);

// Success when count floats of two [frames][channels] tensors are identical to the
// bit; else names the first differing element, its frame and channel, and both values.
::testing::AssertionResult SameBits(const float* actual, const float* expected, std::size_t count,
                                    int channels);

// Whether rows [frame] of two [frames][channels] tensors are identical to the bit.
bool SameRow(const std::vector<float>& a, const std::vector<float>& b, int frame, int channels);

// Expects every element of a [frames][channels] tensor within
// relative·(|expected| + typical) of expected, typical being the root mean square of
// the expected values of the element's channel (of the whole tensor when channels is
// 1): a float32 sum is off by a few units of its terms' magnitude, which follows the
// scale of the channel more than the element.
void ExpectNearReference(const std::vector<float>& actual, const std::vector<float>& expected,
                         int channels, double relative);

}  // namespace velunor::testing
