// DURNN's shapes, its output channels and where its intermediates live. H and Z
// fill the scratch buffer side by side; once Z is dead, the head tensors reuse its
// place, each starting on the next 16-byte boundary after the one before.
#pragma once

#include <cstddef>

#include "weights/durnn_layout.h"

namespace velunor::durnn_plan {

constexpr int kFrames = 50;
constexpr int kInputChannels = static_cast<int>(durnn_layout::kInputs);
constexpr int kHiddenUnits = static_cast<int>(durnn_layout::kHidden);
constexpr int kHeadAWidth = static_cast<int>(durnn_layout::kHeadWidth);
constexpr int kHeadBWidth = static_cast<int>(durnn_layout::kHeadWidth);

// Output channels of a frame: head A, head B, head C, head D.
constexpr int kHeadAChannel = 0;
constexpr int kHeadBChannel = kHeadAChannel + kHeadAWidth;
constexpr int kHeadCChannel = kHeadBChannel + kHeadBWidth;
constexpr int kHeadDChannel = kHeadCChannel + 1;
constexpr int kOutputChannels = kHeadDChannel + 1;

constexpr std::size_t kInputBytes = std::size_t{kFrames} * kInputChannels * sizeof(float);
constexpr std::size_t kOutputBytes = std::size_t{kFrames} * kOutputChannels * sizeof(float);

constexpr std::size_t AlignTo16(std::size_t bytes) { return (bytes + 15) / 16 * 16; }

constexpr std::size_t kActivationBytes = std::size_t{kFrames} * kHiddenUnits * sizeof(float);
constexpr std::size_t kHiddenOffset = 0;                        // H
constexpr std::size_t kPreActivationOffset = kActivationBytes;  // Z
constexpr std::size_t kHeadAOffset = kPreActivationOffset;      // TA, in Z's place
constexpr std::size_t kHeadBOffset =
    AlignTo16(kHeadAOffset + std::size_t{kFrames} * kHeadAWidth * sizeof(float));  // TB
constexpr std::size_t kHeadCExpOffset =
    AlignTo16(kHeadBOffset + std::size_t{kFrames} * kHeadBWidth * sizeof(float));  // EC
constexpr std::size_t kHeadDExpOffset =
    AlignTo16(kHeadCExpOffset + std::size_t{kFrames} * sizeof(float));  // ED
constexpr std::size_t kScratchBytes = 2 * kActivationBytes;

static_assert(kPreActivationOffset == 51200 && kHeadBOffset == 52208 && kHeadCExpOffset == 53216 &&
              kHeadDExpOffset == 53424 && kScratchBytes == 102400);
static_assert(kHeadDExpOffset + kFrames * sizeof(float) <= kScratchBytes);

}  // namespace velunor::durnn_plan
