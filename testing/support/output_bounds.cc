/*
 * Checks a network's output element by element against the bounds of its channel and gives the
 * outcome as a gtest result. Each public check supplies a predicate on a value and its channel;
 * one shared loop applies it and stops at the first element refused. The CNN2 check first works
 * its bounds out from the weight image it is given, the others use constants.
 */
#include "testing/support/output_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

#include "graphs/durnn_plan.h"
#include "graphs/ffnn_plan.h"
#include "testing/support/crafted_image.h"
#include "weights/cnn2_layout.h"
#include "weights/image_regions.h"

namespace velunor::testing {
namespace {

// Success when inBounds(value, channel) holds for every element.
::testing::AssertionResult EveryElement(const std::vector<float>& output, int channels,
                                        const std::function<bool(float, int)>& inBounds) {
  // Frames are interleaved: with 3 channels, element 7 is frame 2, channel 1. An empty output
  // succeeds, as the length is not checked here.
  for (std::size_t e = 0; e < output.size(); ++e) {
    const int channel = static_cast<int>(e % static_cast<std::size_t>(channels));
    if (!inBounds(output[e], channel)) {
      return ::testing::AssertionFailure() << "frame " << e / static_cast<std::size_t>(channels)
                                           << ", channel " << channel << ": " << output[e];
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult FfnnOutputInBounds(const std::vector<float>& output) {
  // The sign bit is tested because -0.0 compares equal to 0. A NaN may have a clear sign bit,
  // hence its own test.
  return EveryElement(output, ffnn_plan::kOutputChannels, [](float value, int) { return !std::signbit(value) && !std::isnan(value); });
}

::testing::AssertionResult DurnnOutputAboveFloors(const std::vector<float>& output) {
  using namespace durnn_plan;
  return EveryElement(output, kOutputChannels, [](float value, int channel) {
    const float floor = channel < kHeadBChannel    ? kDurnnHeadAFloor
                        : channel == kHeadCChannel ? kDurnnHeadCFloor
                                                   : kSquaredPointOne;
    return value >= floor;  // false for NaN
  });
}

::testing::AssertionResult Cnn1OutputInBounds(const std::vector<float>& output) {
  return EveryElement(output, 3, [](float value, int channel) {
    // A NaN fails both comparisons, so it counts as out of bounds.
    return value >= kCnn1OutputLow[channel] && value <= kCnn1OutputHigh[channel];
  });
}

::testing::AssertionResult Cnn2OutputInBounds(const std::vector<float>& output,
                                              const unsigned char* image) {
  namespace L = cnn2_layout;
  constexpr int kChannels = static_cast<int>(L::kOutputChannels);
  // Channel 5, when grouped, reads chunk 1 at byte offset 4, its second float.
  constexpr int kGrouped = static_cast<int>(L::kOutputChunks) * 4;  // the rest share A and B
  float low[kChannels], high[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    const std::size_t lane = 4 * static_cast<std::size_t>(c % 4);
    const float a = ImageFloat(image, image::kCnn2, c < kGrouped ? L::OutputA(c / 4) + lane
                                                                 : L::kOutputASharedSingle);
    const float b = ImageFloat(image, image::kCnn2, c < kGrouped ? L::OutputB(c / 4) + lane
                                                                 : L::kOutputBSharedSingle);
    // y = ((tanh·0.5) + 0.49)·A + B with tanh in [-1, 1], each step rounded.
    const float slack = 1e-6f * (std::fabs(a) + std::fabs(b));
    // The factor of A runs from -0.5 + 0.49 = -0.01 to 0.5 + 0.49 = 0.99. A negative A swaps the
    // ends, hence min and max: B = 1 with A = 2 gives 0.98 to 2.98, with A = -2 it gives -0.98 to
    // 1.02.
    low[c] = std::min(b - 0.01f * a, b + 0.99f * a) - slack;
    high[c] = std::max(b - 0.01f * a, b + 0.99f * a) + slack;
  }
  return EveryElement(output, kChannels, [&](float value, int channel) {
    return value >= low[channel] && value <= high[channel];
  });
}

}  // namespace velunor::testing
