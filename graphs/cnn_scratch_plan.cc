/*
 * Holds the two fixed memory plans and the lookups that turn their entries into byte offsets. A
 * caller finds the row of a block and stream with stepPlaces, then passes a place from it to
 * byteOffset and adds the result to the buffer that the place's area selects. Both plans list the
 * steps in the same order and share one table of mixing slots, but differ in their other places.
 * Slots are reused as soon as their contents are dead, so a changed entry or a changed order of
 * steps can overwrite a tensor that is still to be read.
 */
#include "graphs/cnn_scratch_plan.h"

#include <cstdlib>

namespace velunor::cnn {

namespace {

// Slots of the 90 mixing outputs, the same in both networks.
constexpr std::array<std::array<int, kMixingPerBlock>, kBlocks> kMixingSlots{{
    //  0<-1 0<-0 1<-1 1<-0 1<-2 2<-2 2<-1 2<-3 3<-3 3<-2
    {{15, 17, 8, 10, 9, 13, 11, 14, 23, 20}},
    {{25, 27, 12, 18, 16, 22, 19, 24, 38, 36}},
    {{30, 29, 21, 28, 26, 37, 33, 39, 49, 47}},
    {{31, 32, 35, 40, 41, 48, 45, 50, 59, 57}},
    {{42, 34, 46, 43, 51, 58, 55, 60, 69, 67}},
    {{52, 44, 56, 53, 61, 68, 65, 70, 80, 78}},
    {{62, 54, 66, 63, 71, 79, 76, 81, 89, 87}},
    {{72, 64, 77, 75, 82, 88, 86, 90, 95, 94}},
    {{83, 73, 84, 74, 91, 92, 85, 96, 97, 93}},
}};

}  // namespace

// CNN1: stream tensors [250][64]; every hidden activation over its y[k,g]; conv3's
// inverse deviation in out; the 36 residual inverse deviations in scale slots 0..35.
const ScratchPlan kCnn1ScratchPlan{
    kCnn1ScratchAreas,
    Slot(0), kOut, Slot(32), kOut, Slot(0), kOut,
    {{
        // block, stream, issue, staged x, y, h, first inverse deviation, residual one
        {1, 1, 4, Slot(4), Slot(5), kInPlace, Slot(4), Scale(0)},
        {1, 2, 6, Slot(4), Slot(6), kInPlace, Slot(4), Scale(1)},
        {1, 0, 8, Slot(7), Slot(4), kInPlace, Slot(7), Scale(2)},
        {2, 1, 10, Slot(11), Slot(7), kInPlace, Scale(1), Scale(3)},
        {1, 3, 14, Slot(14), Slot(24), kInPlace, Scale(1), Scale(4)},
        {2, 2, 16, Slot(15), Slot(38), kInPlace, Scale(2), Scale(5)},
        {2, 0, 20, Slot(5), Slot(4), kInPlace, Scale(3), Scale(6)},
        {3, 1, 22, Slot(19), Slot(5), kInPlace, Scale(4), Scale(7)},
        {2, 3, 28, Slot(24), Slot(6), kInPlace, Scale(5), Scale(10)},
        {3, 2, 30, Slot(39), Slot(49), kInPlace, Scale(6), Scale(11)},
        {3, 0, 34, Slot(7), Slot(4), kInPlace, Scale(7), Scale(8)},
        {4, 1, 36, Slot(29), Slot(7), kInPlace, Scale(8), Scale(12)},
        {4, 0, 40, Slot(32), Slot(4), kInPlace, Scale(9), Scale(9)},
        {5, 0, 42, Slot(46), Slot(45), kInPlace, Scale(10), Scale(13)},
        {3, 3, 49, Slot(6), Slot(5), kInPlace, Scale(11), Scale(14)},
        {4, 2, 51, Slot(46), Slot(6), kInPlace, Scale(12), Scale(15)},
        {5, 1, 54, Slot(42), Slot(4), kInPlace, Scale(13), Scale(16)},
        {6, 0, 56, Slot(43), Slot(55), kInPlace, Scale(14), Scale(17)},
        {4, 3, 64, Slot(7), Slot(5), kInPlace, Scale(15), Scale(18)},
        {5, 2, 66, Slot(51), Slot(7), kInPlace, Scale(16), Scale(19)},
        {6, 1, 68, Slot(52), Slot(67), kInPlace, Scale(17), Scale(20)},
        {7, 0, 70, Slot(66), Slot(65), kInPlace, Scale(18), Scale(21)},
        {5, 3, 78, Slot(66), Slot(4), kInPlace, Scale(19), Scale(22)},
        {6, 2, 80, Slot(6), Slot(5), kInPlace, Scale(20), Scale(23)},
        {7, 1, 82, Slot(66), Slot(6), kInPlace, Scale(21), Scale(24)},
        {8, 0, 84, Slot(66), Slot(76), kInPlace, Scale(22), Scale(25)},
        {6, 3, 92, Slot(7), Slot(4), kInPlace, Scale(23), Scale(26)},
        {7, 2, 94, Slot(71), Slot(7), kInPlace, Scale(24), Scale(27)},
        {8, 1, 96, Slot(72), Slot(87), kInPlace, Scale(25), Scale(28)},
        {9, 0, 98, Slot(73), Slot(75), kInPlace, Scale(26), Scale(35)},
        {7, 3, 107, Slot(5), Slot(4), kInPlace, Scale(27), Scale(29)},
        {8, 2, 109, Slot(6), Slot(5), kInPlace, Scale(28), Scale(30)},
        {9, 1, 111, Slot(83), Slot(6), kInPlace, Scale(29), Scale(34)},
        {8, 3, 119, Slot(6), Slot(4), kInPlace, Scale(30), Scale(31)},
        {9, 2, 121, Slot(7), Slot(6), kInPlace, Scale(31), Scale(33)},
        {9, 3, 127, Slot(96), Slot(4), kInPlace, Scale(32), Scale(32)},
    }},
    kMixingSlots,
    Slot(4), Slot(0), kOut, Slot(4), kOut, kOut,
};

// CNN2: stream tensors [200][256]; conv3's inverse deviation in scale slots 0..3;
// out carries staged inputs, first inverse deviations and stream 3's hidden
// activations.
const ScratchPlan kCnn2ScratchPlan{
    kCnn2ScratchAreas,
    Slot(0), kOut, Slot(16), kOut, Slot(0), Scale(0),
    {{
        {1, 1, 4, kOut, Slot(7), kInPlace, kOut, Scale(4)},
        {1, 2, 6, kOut, Slot(23), kInPlace, kOut, Scale(5)},
        {1, 0, 8, kOut, Slot(6), kInPlace, kOut, Scale(6)},
        {2, 1, 10, kOut, Slot(27), kInPlace, kOut, Scale(7)},
        {1, 3, 14, kOut, Slot(4), kOut, Scale(5), Scale(8)},
        {2, 2, 16, Slot(4), Slot(5), kInPlace, Scale(6), Scale(9)},
        {2, 0, 20, Slot(6), Slot(4), kInPlace, Scale(7), Scale(10)},
        {3, 1, 22, Slot(7), Slot(6), kInPlace, Scale(8), Scale(11)},
        {2, 3, 28, kOut, Slot(7), kOut, Scale(9), Scale(14)},
        {3, 2, 30, Slot(25), Slot(7), kInPlace, Scale(10), Scale(15)},
        {3, 0, 34, Slot(28), Slot(4), kInPlace, Scale(11), Scale(12)},
        {4, 1, 36, Slot(29), Slot(47), kInPlace, Scale(12), Scale(16)},
        {4, 0, 40, Slot(32), Slot(4), kInPlace, Scale(13), Scale(13)},
        {5, 0, 42, Slot(46), Slot(45), kInPlace, Scale(14), Scale(17)},
        {3, 3, 49, kOut, Slot(46), kOut, Scale(15), Scale(18)},
        {4, 2, 51, Slot(6), Slot(5), kInPlace, Scale(16), Scale(19)},
        {5, 1, 54, Slot(6), Slot(4), kInPlace, Scale(17), Scale(20)},
        {6, 0, 56, Slot(46), Slot(6), kInPlace, Scale(18), Scale(21)},
        {4, 3, 64, kOut, Slot(7), kOut, Scale(19), Scale(22)},
        {5, 2, 66, Slot(51), Slot(7), kInPlace, Scale(20), Scale(23)},
        {6, 1, 68, Slot(52), Slot(67), kInPlace, Scale(21), Scale(24)},
        {7, 0, 70, Slot(66), Slot(65), kInPlace, Scale(22), Scale(25)},
        {5, 3, 78, kOut, Slot(66), kOut, Scale(23), Scale(26)},
        {6, 2, 80, Slot(66), Slot(4), kInPlace, Scale(24), Scale(27)},
        {7, 1, 82, Slot(6), Slot(5), kInPlace, Scale(25), Scale(28)},
        {8, 0, 84, Slot(66), Slot(6), kInPlace, Scale(26), Scale(29)},
        {6, 3, 92, kOut, Slot(7), kOut, Scale(27), Scale(30)},
        {7, 2, 94, Slot(71), Slot(7), kInPlace, Scale(28), Scale(31)},
        {8, 1, 96, Slot(88), Slot(87), kInPlace, Scale(29), Scale(32)},
        {9, 0, 98, Slot(89), Slot(88), kInPlace, Scale(30), Scale(38)},
        {7, 3, 107, kOut, Slot(4), kOut, Scale(31), Scale(33)},
        {8, 2, 109, Slot(5), Slot(4), kInPlace, Scale(32), Scale(34)},
        {9, 1, 111, Slot(5), Slot(86), kInPlace, Scale(33), Scale(37)},
        {8, 3, 119, kOut, Slot(5), kOut, Scale(34), Scale(35)},
        {9, 2, 121, Slot(6), Slot(5), kInPlace, Scale(35), Scale(36)},
        {9, 3, 127, kOut, Slot(96), kOut, Scale(36), kOut},
    }},
    kMixingSlots,
    Slot(4), Slot(0), kOut, Slot(4), kOut, kOut,
};

// The result counts from the start of the scratch buffer for both slot areas, but from the start
// of the output buffer for kOutput, so it means nothing without the matching base; CnnRun::at
// picks that base from the same area field. The index is not checked against the slot counts.
std::size_t ScratchPlan::byteOffset(Place place) const {
  switch (place.area) {
    case Area::kTensorSlot:
      // With slots of 64000 bytes, which is 250 frames of 64 floats, Slot(4) lies at byte 256000.
      // The raw conv3 output is four streams wide, so starting at slot 0 it fills slots 0 to 3 and
      // ends exactly there.
      return tensorSlotBytes * static_cast<std::size_t>(place.index);
    case Area::kScaleSlot:
      // Scale slots begin after the last tensor slot. With 98 tensor slots of 64000 bytes and
      // scale slots of 256 bytes, Scale(3) lies at 6272000 + 768 = 6272768. Raising tensorSlots
      // moves all of them, and scratchBytes() grows by the same amount.
      return tensorSlotBytes * static_cast<std::size_t>(tensorSlots) +
             scaleSlotBytes * static_cast<std::size_t>(place.index);
    case Area::kOutput:
      // The index plays no part, so all places in the output buffer start at the same byte and
      // overlap. Two of them must never be live together: in CNN2 the staged input of a step can
      // lie here and then its first inverse deviation, one after the other.
      return 0;
    // Leaving the switch leads to the abort, so a hidden place taken straight from a row stops the
    // run rather than yielding an offset that belongs to some other tensor.
    case Area::kInPlace:
      break;
  }
  std::abort();  // kInPlace is resolved by hiddenPlace() and never addressed
}

// Searches because the rows follow the issue order, not block and stream: the first rows are
// (1,1), (1,2), (1,0), (2,1), so an index computed as (block - 1) * 4 + stream would find (1,1)
// for block 1, stream 0. Blocks count from 1 to 9 and streams from 0 to 3; other values match no
// row and abort. The reference points into the plan itself and is valid as long as the plan is.
const StreamStepPlaces& ScratchPlan::stepPlaces(int block, int stream) const {
  // At most 36 rows are compared, a small cost beside the tensor work of a step, and the first
  // match is returned, so a pair must not be listed twice.
  for (const StreamStepPlaces& step : streamSteps) {
    if (step.block == block && step.stream == stream) return step;
  }
  std::abort();  // every (block, stream) has a row
}

}  // namespace velunor::cnn
