// The four network regions of the weight image, back to back in the order FFNN, CNN1,
// CNN2, DURNN. Each region holds its constant tensors from offset 0, then its vector
// constants (from vectorsBegin), then its literal pool (from poolBegin; FFNN's pool is
// empty, poolBegin == bytes). A constant lies at image + imageOffset + region offset.
#pragma once

#include <cstddef>

#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/durnn_layout.h"
#include "weights/ffnn_layout.h"
#include "weights/weight_image.h"

namespace velunor::image {

struct Region {
  std::size_t imageOffset, bytes, vectorsBegin, poolBegin;
};

inline constexpr Region kFfnn{0, ffnn_layout::kRegionBytes, ffnn_layout::kVectorsBegin, ffnn_layout::kPoolBegin};
inline constexpr Region kCnn1{kFfnn.imageOffset + kFfnn.bytes, cnn1_layout::kRegionBytes,
                              cnn1_layout::kVectorsBegin, cnn1_layout::kPoolBegin};
inline constexpr Region kCnn2{kCnn1.imageOffset + kCnn1.bytes, cnn2_layout::kRegionBytes,
                              cnn2_layout::kVectorsBegin, cnn2_layout::kPoolBegin};
inline constexpr Region kDurnn{kCnn2.imageOffset + kCnn2.bytes, durnn_layout::kRegionBytes,
                               durnn_layout::kVectorsBegin, durnn_layout::kPoolBegin};
inline constexpr std::size_t kImageBytes = kDurnn.imageOffset + kDurnn.bytes;

// Image offset of a constant at `offset` in `region`.
constexpr std::size_t At(const Region& region, std::size_t offset) { return region.imageOffset + offset; }

static_assert(kFfnn.bytes == 48295936 && kFfnn.vectorsBegin == 0x2E08000 && kFfnn.poolBegin == kFfnn.bytes);
static_assert(kCnn1.imageOffset == 0x2E0F000 && kCnn1.bytes == 0x16DD1D0 && kCnn1.vectorsBegin == 0x16C0D00 &&
              kCnn1.poolBegin == 0x16D8500);
static_assert(kCnn2.imageOffset == 72270288 && kCnn2.imageOffset == 0x44EC1D0 && kCnn2.bytes == 0x9B3C7A0 &&
              kCnn2.vectorsBegin == 0x9AD0400 && kCnn2.poolBegin == 0x9B3C400);
static_assert(kDurnn.imageOffset == 235047280 && kDurnn.imageOffset == 0xE028970 && kDurnn.bytes == 818344 &&
              kDurnn.vectorsBegin == 0xC7000 && kDurnn.poolBegin == 0xC7C20);
static_assert(kImageBytes == 235865624 && kImageBytes == 0xE0F0618 && kImageBytes == kWeightImageBytes);
static_assert(kFfnn.imageOffset % 4096 == 0 && kCnn1.imageOffset % 4096 == 0 && kCnn2.imageOffset % 16 == 0 &&
              kDurnn.imageOffset % 16 == 0);
static_assert(At(kDurnn, durnn_layout::kNegatedLn2Low) == 235865620);
static_assert(At(kCnn1, cnn1_layout::kConv1Kernel) == At(kFfnn, ffnn_layout::kB4) + 4096);

}  // namespace velunor::image
