// Where every intermediate tensor and temporary vector of a convolutional network lies
// during a run: the scratch plan, as data. The scratch buffer is a tensor area of
// equal tensor slots (one stream tensor [T][w] each) followed by a scale area of scale
// slots (one stream-wide vector each); the output buffer ("out") serves as one more
// place until the head convolution fills it.
//
// The plan is tied to the issue order of the block convolutions
// (weights/cnn_block_schedule.h) and leaves room for re-evaluating the residual
// chain: mixing outputs keep their slots until the stream concatenation. The
// networks store block outputs over the first mixing output of their block instead
// (graphs/cnn_residual.h); staged inputs hold only the stream inputs x[0,g].
#pragma once

#include <array>
#include <cstddef>

#include "graphs/cnn_sizes.h"
#include "weights/cnn_block_schedule.h"

namespace velunor::cnn {

enum class Area : unsigned char {
  kTensorSlot,  // index = first tensor slot; larger tensors take consecutive slots
  kScaleSlot,   // index = first scale slot
  kOutput,      // the output buffer from its byte 0
  kInPlace,     // only for hidden activations: over the first convolution's result
};

struct Place {
  Area area;
  int index;
};

constexpr Place Slot(int slot) { return {Area::kTensorSlot, slot}; }
constexpr Place Scale(int slot) { return {Area::kScaleSlot, slot}; }
inline constexpr Place kOut{Area::kOutput, 0};
inline constexpr Place kInPlace{Area::kInPlace, 0};

// Places of one (block, stream) of the residual phase, listed in the issue order of
// the first convolutions.
struct StreamStepPlaces {
  int block, stream;
  int firstIssue;                    // issue position of the first convolution
  Place stagedInput;                 // x[k-1,g], written just before the first convolution
  Place firstResult;                 // y[k,g]
  Place hidden;                      // h[k,g] (kInPlace: over y[k,g])
  Place firstInverseDeviation;       // only during the hidden-activation pass
  Place residualInverseDeviation;    // from the first evaluation of x[k,g] to the concatenation
};

using cnn_schedule::kBlocks;
using cnn_schedule::kMixingPerBlock;
using cnn_schedule::kStreams;
inline constexpr int kStreamSteps = kBlocks * kStreams;

// The extent of the scratch buffer and of the output buffer's use as a place.
struct ScratchAreas {
  std::size_t tensorSlotBytes;
  int tensorSlots;
  std::size_t scaleSlotBytes;
  int scaleSlots;
  std::size_t outputBytes;

  constexpr std::size_t scratchBytes() const {
    return tensorSlotBytes * static_cast<std::size_t>(tensorSlots) +
           scaleSlotBytes * static_cast<std::size_t>(scaleSlots);
  }
};

// Tensor slots hold stream tensors, scale slots stream-wide vectors.
constexpr ScratchAreas StreamScratchAreas(const CnnSizes& sizes, int tensorSlots, int scaleSlots) {
  return {sizes.streamTensorBytes(), tensorSlots, sizes.streamVectorBytes(), scaleSlots, sizes.outputBytes()};
}

// Slot counts: the most tensors and vectors that are live at once under the plans below.
inline constexpr ScratchAreas kCnn1ScratchAreas = StreamScratchAreas(kCnn1Sizes, 98, 36);
inline constexpr ScratchAreas kCnn2ScratchAreas = StreamScratchAreas(kCnn2Sizes, 98, 39);

struct ScratchPlan : ScratchAreas {
  // Stem.
  Place conv1Output, conv1InverseDeviation;
  Place conv2Output, conv2InverseDeviation;
  Place conv3Output, conv3InverseDeviation;  // all four streams' channels, contiguous

  std::array<StreamStepPlaces, kStreamSteps> streamSteps;
  // Slot of m[k, g<-j]: row k - 1, column cnn_schedule::MixingColumn(g) + position of j.
  std::array<std::array<int, kMixingPerBlock>, kBlocks> mixingSlots;

  // Tail.
  Place concatenated;
  Place up1Output, up1InverseDeviation;
  Place up2Output, up2InverseDeviation;  // up2InverseDeviation unused by folded scale and shift
  Place headOutput;

  // Byte offset of a place inside its buffer (scratch, or the output buffer for kOut).
  std::size_t byteOffset(Place place) const;
  const StreamStepPlaces& stepPlaces(int block, int stream) const;
  // Position is the index of the source stream in the target's summation order.
  int mixingSlot(int block, int stream, int position) const {
    return mixingSlots[static_cast<std::size_t>(block - 1)]
                      [static_cast<std::size_t>(cnn_schedule::MixingColumn(stream) + position)];
  }
  Place hiddenPlace(int block, int stream) const {
    const StreamStepPlaces& step = stepPlaces(block, stream);
    return step.hidden.area == Area::kInPlace ? step.firstResult : step.hidden;
  }
};

extern const ScratchPlan kCnn1ScratchPlan;
extern const ScratchPlan kCnn2ScratchPlan;

}  // namespace velunor::cnn
