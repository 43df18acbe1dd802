// The sizes of the two convolutional networks' sequence tensors. The channel counts
// are the layouts' (the kernels' shapes in the weight image); the frame counts are
// the networks' own. conv2 and conv3 each halve the frames, up1 and up2 each double
// them, so the residual streams run at a quarter of the input frames.
#pragma once

#include <cstddef>

#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {

struct CnnSizes {
  std::size_t frames, inputChannels;
  std::size_t conv1Channels, conv2Channels, conv3Channels;  // conv3: every stream side by side
  std::size_t streamWidth;
  std::size_t up1Channels, up2Channels, outputChannels;

  constexpr std::size_t streamFrames() const { return frames / 4; }
  constexpr std::size_t inputFloats() const { return frames * inputChannels; }
  constexpr std::size_t outputFloats() const { return frames * outputChannels; }
  constexpr std::size_t inputBytes() const { return inputFloats() * sizeof(float); }
  constexpr std::size_t outputBytes() const { return outputFloats() * sizeof(float); }
  // One stream tensor [streamFrames][streamWidth] and one stream-wide vector.
  constexpr std::size_t streamTensorBytes() const { return streamFrames() * streamWidth * sizeof(float); }
  constexpr std::size_t streamVectorBytes() const { return streamWidth * sizeof(float); }
};

inline constexpr CnnSizes kCnn1Sizes{1000,
                                     cnn1_layout::kInputChannels,
                                     cnn1_layout::kConv1Channels,
                                     cnn1_layout::kConv2Channels,
                                     cnn1_layout::kConv3Channels,
                                     cnn1_layout::kStreamWidth,
                                     cnn1_layout::kUp1Channels,
                                     cnn1_layout::kUp2Channels,
                                     cnn1_layout::kOutputChannels};
inline constexpr CnnSizes kCnn2Sizes{800,
                                     cnn2_layout::kInputChannels,
                                     cnn2_layout::kConv1Channels,
                                     cnn2_layout::kConv2Channels,
                                     cnn2_layout::kConv3Channels,
                                     cnn2_layout::kStreamWidth,
                                     cnn2_layout::kUp1Channels,
                                     cnn2_layout::kUp2Channels,
                                     cnn2_layout::kOutputChannels};

// Both halvings divide the frames exactly; the streams are the four-way split of conv3.
static_assert(kCnn1Sizes.frames % 4 == 0 && kCnn2Sizes.frames % 4 == 0);
static_assert(kCnn1Sizes.conv3Channels == cnn_schedule::kStreams * kCnn1Sizes.streamWidth &&
              kCnn2Sizes.conv3Channels == cnn_schedule::kStreams * kCnn2Sizes.streamWidth);

}  // namespace velunor::cnn
