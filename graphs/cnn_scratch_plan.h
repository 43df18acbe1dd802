// Where every intermediate tensor and temporary vector of a convolutional network lies
// during a run: the scratch plan, as data. The scratch buffer is a tensor area of
// equal tensor slots (one stream tensor [T][w] each) followed by a scale area of scale
// slots (one stream-wide vector each); the output buffer ("out") serves as one more
// place until the head convolution fills it.
//
// The plan is tied to the issue order of the block convolutions
// (weights/cnn_block_schedule.h) and to the re-evaluation of the residual chain:
// mixing outputs stay in their slots until the stream concatenation, block outputs
// are stored only as the next block's staged input.
#pragma once

#include <array>
#include <cstddef>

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

inline constexpr int kBlocks = 9;
inline constexpr int kStreams = 4;
inline constexpr int kStreamSteps = kBlocks * kStreams;
inline constexpr int kMixingPerBlock = 10;

// Columns of the mixing-slot table: for each stream its sources in summation order
// (0<-1, 0<-0 | 1<-1, 1<-0, 1<-2 | 2<-2, 2<-1, 2<-3 | 3<-3, 3<-2).
inline constexpr int kMixingColumnOfStream[kStreams] = {0, 2, 5, 8};

struct ScratchPlan {
  std::size_t tensorSlotBytes;
  int tensorSlots;
  std::size_t scaleSlotBytes;
  int scaleSlots;
  std::size_t outputBytes;

  // Stem.
  Place conv1Output, conv1InverseDeviation;
  Place conv2Output, conv2InverseDeviation;
  Place conv3Output, conv3InverseDeviation;  // all four streams' channels, contiguous

  std::array<StreamStepPlaces, kStreamSteps> streamSteps;
  // Slot of m[k, g<-j]: row k - 1, column kMixingColumnOfStream[g] + position of j.
  std::array<std::array<int, kMixingPerBlock>, kBlocks> mixingSlots;

  // Tail.
  Place concatenated;
  Place up1Output, up1InverseDeviation;
  Place up2Output, up2InverseDeviation;  // up2InverseDeviation unused by folded scale and shift
  Place headOutput;

  std::size_t scratchBytes() const {
    return tensorSlotBytes * static_cast<std::size_t>(tensorSlots) +
           scaleSlotBytes * static_cast<std::size_t>(scaleSlots);
  }
  // Byte offset of a place inside its buffer (scratch, or the output buffer for kOut).
  std::size_t byteOffset(Place place) const;
  const StreamStepPlaces& stepPlaces(int block, int stream) const;
  // Position is the index of the source stream in the target's summation order.
  int mixingSlot(int block, int stream, int position) const {
    return mixingSlots[static_cast<std::size_t>(block - 1)]
                      [static_cast<std::size_t>(kMixingColumnOfStream[stream] + position)];
  }
  Place hiddenPlace(int block, int stream) const {
    const StreamStepPlaces& step = stepPlaces(block, stream);
    return step.hidden.area == Area::kInPlace ? step.firstResult : step.hidden;
  }
};

extern const ScratchPlan kCnn1ScratchPlan;
extern const ScratchPlan kCnn2ScratchPlan;

}  // namespace velunor::cnn
