// FFNN's shapes and where its activations live in the scratch buffer. The scratch
// buffer is two halves, each large enough for one [frames][hidden] activation; the
// layers ping-pong between them.
#pragma once

#include <cstddef>

#include "weights/ffnn_layout.h"

namespace velunor::ffnn_plan {

constexpr int kFrames = 50;
constexpr int kInputChannels = static_cast<int>(ffnn_layout::kInputs);
constexpr int kHiddenChannels = static_cast<int>(ffnn_layout::kHidden);
constexpr int kOutputChannels = static_cast<int>(ffnn_layout::kOutputs);

constexpr std::size_t kInputBytes = std::size_t{kFrames} * kInputChannels * sizeof(float);
constexpr std::size_t kOutputBytes = std::size_t{kFrames} * kOutputChannels * sizeof(float);
constexpr std::size_t kHalfBytes = std::size_t{kFrames} * kHiddenChannels * sizeof(float);

constexpr std::size_t kHalfAOffset = 0;
constexpr std::size_t kHalfBOffset = kHalfBytes;
constexpr std::size_t kScratchBytes = 2 * kHalfBytes;

static_assert(kHalfBOffset == 409600 && kScratchBytes == 819200);

}  // namespace velunor::ffnn_plan
