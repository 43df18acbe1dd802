// The bounds that each network's output keeps whatever its input, NaN, infinities and
// huge values included: what a host may rely on without looking at the input.
#pragma once

#include <gtest/gtest.h>

#include <vector>

namespace velunor::testing {

// DURNN: head A at least 1.0, head C at least 5.0, heads B and D at least the square
// of the float32 0.1.
inline constexpr float kDurnnHeadAFloor = 1.0f;
inline constexpr float kDurnnHeadCFloor = 5.0f;
inline constexpr float kSquaredPointOne = 0.0100000007f;

// CNN1: channel c between R - P and R + P of its output function (rounded outward).
inline constexpr float kCnn1OutputLow[3] = {4.70246f, -0.0102041f, -2.40317f};
inline constexpr float kCnn1OutputHigh[3] = {6.67115f, 1.0102041f, 7.66528f};

// Each names the first element out of bounds, with its frame and channel.
// FFNN: never negative, -0.0 or NaN.
::testing::AssertionResult FfnnOutputInBounds(const std::vector<float>& output);
::testing::AssertionResult DurnnOutputAboveFloors(const std::vector<float>& output);
::testing::AssertionResult Cnn1OutputInBounds(const std::vector<float>& output);
// CNN2: channel c between B - 0.01·A and B + 0.99·A of its output function, read from
// the weight image (up to rounding).
::testing::AssertionResult Cnn2OutputInBounds(const std::vector<float>& output,
                                              const unsigned char* image);

}  // namespace velunor::testing
