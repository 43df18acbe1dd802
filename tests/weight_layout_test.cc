// The layout description against the positions and orders that generator, validator
// and networks must agree on (written out here as literals, so a slip in a placement
// rule shows as a wrong offset), and the item list against the layout: items tile the image, sit where the
// aligned loads need them, and no literal is stored twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "runtime/buffer_descriptions.h"
#include "weights/cnn_block_schedule.h"
#include "weights/image_manifest.h"
#include "weights/image_regions.h"

namespace velunor {
namespace {

using cnn_schedule::FirstConvolution;
using cnn_schedule::kBlocks;
using cnn_schedule::kNeighbourCount;
using cnn_schedule::kNeighbours;
using cnn_schedule::kStreams;
using cnn_schedule::MixingConvolution;

// Issue positions from the kernel table: first 0..3, 0<-1, 0<-0, 1<-1, 1<-0, 1<-2,
// 2<-2, 2<-1, 2<-3, 3<-3, 3<-2.
constexpr int kTableIssue[9][14] = {
    {8, 4, 6, 14, 18, 19, 5, 9, 7, 13, 12, 15, 27, 26},
    {20, 10, 16, 28, 32, 33, 11, 21, 17, 25, 24, 29, 48, 47},
    {34, 22, 30, 49, 38, 39, 23, 35, 31, 46, 45, 50, 63, 62},
    {40, 36, 51, 64, 37, 41, 44, 53, 52, 61, 60, 65, 77, 76},
    {42, 54, 66, 78, 55, 43, 59, 58, 67, 75, 74, 79, 91, 90},
    {56, 68, 80, 92, 69, 57, 73, 72, 81, 89, 88, 93, 106, 105},
    {70, 82, 94, 107, 83, 71, 87, 86, 95, 104, 103, 108, 118, 117},
    {84, 96, 109, 119, 97, 85, 102, 101, 110, 116, 115, 120, 126, 125},
    {98, 111, 121, 127, 112, 99, 113, 100, 122, 123, 114, 128, 129, 124},
};

// The column counter runs on through both inner loops, so the schedule's neighbour order must
// match the table's heading. For block 1, F1.1 reads column 1 and expects 4, and M1.0<-1 reads
// column 4 and expects 18.
TEST(BlockSchedule, IssuePositionsMatchTheKernelTable) {
  for (int k = 1; k <= kBlocks; ++k) {
    int column = 0;
    for (int g = 0; g < kStreams; ++g)
      EXPECT_EQ(FirstConvolution(k, g).issue, kTableIssue[k - 1][column++]) << "F" << k << "." << g;
    for (int g = 0; g < kStreams; ++g)
      for (int i = 0; i < kNeighbourCount[g]; ++i)
        EXPECT_EQ(MixingConvolution(k, g, kNeighbours[g][i]).issue, kTableIssue[k - 1][column++])
            << "M" << k << "." << g << "<-" << kNeighbours[g][i];
  }
  // Positions start at 4, so entry i of the order has to hold position i + 4, with no number left
  // out or repeated. The table's lowest position, 4, belongs at index 0 and its highest, 129, at
  // index 125.
  for (std::size_t i = 0; i < cnn_schedule::kIssueOrder.size(); ++i)
    EXPECT_EQ(cnn_schedule::kIssueOrder[i].issue, static_cast<int>(i) + 4);
}

TEST(BlockSchedule, FirstNormalisationsFollowTheFirstConvolutions) {
  // Block and stream pairs in ascending issue position of their first convolutions: in the table
  // above, (1,1) has 4, (1,2) has 6, (1,0) has 8 and (2,1) has 10, which gives them ranks 0 to 3.
  const std::pair<int, int> order[36] = {
      {1, 1}, {1, 2}, {1, 0}, {2, 1}, {1, 3}, {2, 2}, {2, 0}, {3, 1}, {2, 3}, {3, 2}, {3, 0}, {4, 1},
      {4, 0}, {5, 0}, {3, 3}, {4, 2}, {5, 1}, {6, 0}, {4, 3}, {5, 2}, {6, 1}, {7, 0}, {5, 3}, {6, 2},
      {7, 1}, {8, 0}, {6, 3}, {7, 2}, {8, 1}, {9, 0}, {7, 3}, {8, 2}, {9, 1}, {8, 3}, {9, 2}, {9, 3}};
  for (int r = 0; r < 36; ++r) {
    const auto [k, g] = order[r];
    EXPECT_EQ(cnn_schedule::FirstConvolutionRank(k, g), r);
    // Biases lie 0x400 bytes apart, the space of 256 floats, in order of rank and not of block.
    // Block 2, stream 1 has rank 3, so its bias is at 0x16C4D00 + 0xC00 = 0x16C5900.
    EXPECT_EQ(cnn1_layout::FirstNormalisation(k, g).bias, 0x16C4D00u + 0x400u * static_cast<unsigned>(r));
  }
}

TEST(Cnn2Layout, InterleavedStretchMatchesItsTable) {
  // Per block: first normalisations of streams 0..3, residual variances of streams 0..3.
  constexpr std::size_t kTable[9][8] = {
      {0x9ADDC00, 0x9ADB400, 0x9ADC800, 0x9AE0800, 0x9AE3400, 0x9ADF000, 0x9AE1C00, 0x9AE6400},
      {0x9AE3800, 0x9ADF400, 0x9AE2000, 0x9AE6800, 0x9AE9400, 0x9AE4C00, 0x9AE7C00, 0x9AEF400},
      {0x9AE9800, 0x9AE5000, 0x9AE8000, 0x9AEF800, 0x9AEC400, 0x9AEAC00, 0x9AF0C00, 0x9AF5400},
      {0x9AEC800, 0x9AEB000, 0x9AF1000, 0x9AF5800, 0x9AEDC00, 0x9AF2400, 0x9AF6C00, 0x9AFB400},
      {0x9AEE000, 0x9AF2800, 0x9AF7000, 0x9AFB800, 0x9AF3C00, 0x9AF8400, 0x9AFCC00, 0x9B01400},
      {0x9AF4000, 0x9AF8800, 0x9AFD000, 0x9B01800, 0x9AF9C00, 0x9AFE400, 0x9B02C00, 0x9B07400},
      {0x9AFA000, 0x9AFE800, 0x9B03000, 0x9B07800, 0x9AFFC00, 0x9B04400, 0x9B08C00, 0x9B0BC00},
      {0x9B00000, 0x9B04800, 0x9B09000, 0x9B0C000, 0x9B05C00, 0x9B0A400, 0x9B0D400, 0x9B0EC00},
      {0x9B06000, 0x9B0A800, 0x9B0D800, 0x9B0F000, 0x9B10800, 0x9B10400, 0x9B11000, 0x9B10C00},
  };
  for (int k = 1; k <= kBlocks; ++k)
    for (int g = 0; g < kStreams; ++g) {
      // In the table, a residual variance lies 0x400 bytes before the next block's first variance
      // of the same stream: for stream 0, block 1 ends with 0x9AE3400 and block 2 begins with
      // 0x9AE3800. A change to the placement rule for one kind therefore tends to move the other.
      EXPECT_EQ(cnn2_layout::FirstNormalisation(k, g).variance, kTable[k - 1][g]) << k << "," << g;
      EXPECT_EQ(cnn2_layout::ResidualNormalisation(k, g).variance, kTable[k - 1][4 + g]) << k << "," << g;
    }
}

TEST(Cnn1Layout, StoredInverseDeviationsAreNumberedOnceEach) {
  std::set<std::pair<bool, std::pair<int, int>>> seen;
  for (const auto& use : cnn1_layout::kInverseDeviationNumbering) {
    // The range check gives the count below its meaning: with no stray blocks or streams in the
    // set, 72 distinct entries can only be the full set.
    EXPECT_TRUE(use.block >= 1 && use.block <= kBlocks && use.stream >= 0 && use.stream < kStreams);
    seen.insert({use.residual, {use.block, use.stream}});
  }
  // Two kinds, nine blocks and four streams make 2 · 9 · 4 = 72 combinations.
  EXPECT_EQ(seen.size(), 72u);
  // Each residual inverse deviation is read before the next block's first one of its stream.
  for (int k = 1; k < kBlocks; ++k)
    for (int g = 0; g < kStreams; ++g)
      EXPECT_EQ(cnn1_layout::InverseDeviationNumber(true, k, g) + 1,
                cnn1_layout::InverseDeviationNumber(false, k + 1, g));
}

// The constant tensors are the constant buffers of the networks' buffer-description
// tables, back to back in ascending buffer index.
TEST(ConstantTensors, AreTheConstantBuffersInTableOrder) {
  // The buffer is an index into the description table, and the offset counts from the start of the
  // network's region.
  struct Tensor {
    int buffer;
    std::size_t offset, bytes;
  };
  struct Network {
    const char* name;
    BufferDescriptionTable table;
    std::vector<Tensor> tensors;
    std::size_t vectorsBegin;
  };
  namespace f = ffnn_layout;
  namespace c1 = cnn1_layout;
  namespace c2 = cnn2_layout;
  namespace d = durnn_layout;
  // Tensors are listed by buffer index, which is not the order of the layers: FFNN's W1 comes
  // last, as buffer 3. An index left out here, such as 1 in CNN1, must not be a constant buffer in
  // the table, or the walk below reports it.
  std::vector<Network> networks = {
      {"FFNN", FfnnBufferDescriptions(),
       {{0, f::kW2, f::kW2Shape.bytes()}, {1, f::kW3, f::kW3Shape.bytes()}, {2, f::kW4, f::kW4Shape.bytes()},
        {3, f::kW1, f::kW1Shape.bytes()}},
       image::kFfnn.vectorsBegin},
      {"CNN1", Cnn1BufferDescriptions(),
       {{0, c1::kConv1Kernel, c1::kConv1Shape.bytes()}, {2, c1::kConv2Kernel, c1::kConv2Shape.bytes()},
        {3, c1::kConv3Kernel, c1::kConv3Shape.bytes()}, {4, c1::kUp1Kernel, c1::kUp1Shape.bytes()},
        {5, c1::kUp2Kernel, c1::kUp2Shape.bytes()}},
       image::kCnn1.vectorsBegin},
      {"CNN2", Cnn2BufferDescriptions(),
       {{0, c2::kConv1Kernel, c2::kConv1Shape.bytes()}, {1, c2::kConv2Kernel, c2::kConv2Shape.bytes()},
        {2, c2::kConv3Kernel, c2::kConv3Shape.bytes()}, {3, c2::kUp1Kernel, c2::kUp1Shape.bytes()},
        {5, c2::kUp2Kernel, c2::kUp2Shape.bytes()}},
       image::kCnn2.vectorsBegin},
      {"DURNN", DurnnBufferDescriptions(),
       {{0, d::kWH, d::kWHShape.bytes()}, {2, d::kWB, d::kWBShape.bytes()}, {3, d::kWA, d::kWAShape.bytes()}},
       image::kDurnn.vectorsBegin},
  };
  // The residual kernels have the same buffer numbers in both CNNs. They are appended before the
  // head kernels because those have higher numbers, 133 in CNN1 and 132 in CNN2, and the walk
  // relies on ascending order.
  for (int b = cnn_schedule::kFirstKernelBuffer; b <= cnn_schedule::kLastKernelBuffer; ++b) {
    networks[1].tensors.push_back({b, c1::ResidualKernel(b), c1::kResidualShape.bytes()});
    networks[2].tensors.push_back({b, c2::ResidualKernel(b), c2::kResidualShape.bytes()});
  }
  networks[1].tensors.push_back({133, c1::kHeadKernel, c1::kHeadShape.bytes()});
  networks[2].tensors.push_back({132, c2::kHeadKernel, c2::kHeadShape.bytes()});

  for (const Network& n : networks) {
    // One counter follows the expected tensors and the other adds up their sizes, so each offset
    // is checked against the sum of everything before it.
    std::size_t next = 0, offset = 0;
    for (std::size_t i = 0; i < n.table.count; ++i) {
      const auto& entry = n.table.entries[i];
      // Other kinds of buffer take no space in the image, so they advance neither counter.
      if (!entry.is(xla::cpu_function_runtime::BufferKind::Constant)) continue;
      // Stops before the list is read past its end, when the table has more constants than the
      // list.
      ASSERT_LT(next, n.tensors.size()) << n.name << " buffer " << i;
      const Tensor& t = n.tensors[next++];
      EXPECT_EQ(static_cast<std::size_t>(t.buffer), i) << n.name;
      EXPECT_EQ(t.bytes, entry.size()) << n.name << " buffer " << i;
      EXPECT_EQ(t.offset, offset) << n.name << " buffer " << i;
      offset += entry.size();
    }
    // Catches the opposite case, a listed tensor that the table does not have as a constant.
    EXPECT_EQ(next, n.tensors.size()) << n.name;
    // The sizes must add up to the start of the vectors, which leaves no room between the last
    // tensor and the next area.
    EXPECT_EQ(offset, n.vectorsBegin) << n.name;
  }
}

// Every literal and zero gap, and every other item, in offset order without gaps.
TEST(ImageManifest, ItemsTileTheImageAligned) {
  const auto& items = image::ImageManifest();
  std::size_t cursor = 0;
  for (const image::ImageItem& item : items) {
    // Equality with the running end rules out gaps and overlaps at once. It is an assertion
    // because one wrong offset would make the items after it fail as well.
    ASSERT_EQ(item.offset, cursor) << item.name;
    ASSERT_GT(item.bytes, 0u) << item.name;
    EXPECT_EQ(item.bytes % 4, 0u) << item.name;
    // Four-byte literals and zero gaps need only word alignment. Everything else, splats included,
    // must start on a multiple of 16.
    const bool single = item.fill == image::Fill::kLiteral && item.bytes == 4;
    if (item.fill != image::Fill::kZero && !single) {
      EXPECT_EQ(item.offset % 16, 0u) << item.name;
    }
    EXPECT_EQ(item.offset % 4, 0u) << item.name;
    cursor += item.bytes;
  }
  EXPECT_EQ(cursor, image::kImageBytes);
}

// Tensors fill the first area of each region and literals the last.
TEST(ImageManifest, ItemsStayInTheirAreas) {
  const image::Region regions[4] = {image::kFfnn, image::kCnn1, image::kCnn2, image::kDurnn};
  for (const image::ImageItem& item : image::ImageManifest()) {
    const image::Region* region = nullptr;
    // The ranges are half open, so an item that starts exactly where one region ends is assigned
    // to the next region.
    for (const image::Region& r : regions)
      if (item.offset >= r.imageOffset && item.offset < r.imageOffset + r.bytes) region = &r;
    ASSERT_NE(region, nullptr) << item.name;
    const std::size_t begin = item.offset - region->imageOffset;
    const std::size_t end = begin + item.bytes;
    EXPECT_LE(end, region->bytes) << item.name;
    // An item wholly inside the tensor area must be weights. One that starts there and runs over
    // its end escapes this condition and is caught by the next.
    if (end <= region->vectorsBegin) {
      EXPECT_EQ(item.fill, image::Fill::kWeights) << item.name;
    }
    if (begin < region->vectorsBegin) {
      EXPECT_LE(end, region->vectorsBegin) << item.name;
    }
    // Only literals are held to the pool. Zero gaps may come earlier, as the one after DURNN's bB
    // does: it starts at 0xC7C14, before the pool at 0xC7C20.
    if (item.fill == image::Fill::kLiteral) {
      EXPECT_GE(begin, region->poolBegin) << item.name;
    }
  }
}

// A literal of the same width and bits is stored once in the whole image.
TEST(ImageManifest, NoLiteralIsStoredTwice) {
  // The width is part of the key because a value may be stored both as a splat and as a single, as
  // CNN1 does with 3.0. Names that share width and value, such as CNN1's 0.5 splat and its second
  // output R, must therefore refer to one place.
  std::set<std::pair<std::size_t, std::uint32_t>> literals;
  for (const image::ImageItem& item : image::ImageManifest()) {
    if (item.fill == image::Fill::kLiteral) {
      EXPECT_TRUE(literals.insert({item.bytes, item.bits}).second) << item.name;
    }
  }
}

// The per-network literal values are the float32 values nearest to their decimals.
TEST(LiteralValues, BitsAreTheNearestFloats) {
  struct Case {
    std::uint32_t bits;
    const char* decimal;
  };
  // Nine significant digits are enough to tell neighbouring float32 values apart. The first two
  // CNN2 Q values, 0.0374529362 and 0.0374529436, are only two representable steps from each
  // other.
  const Case cases[] = {
      {cnn1_layout::kOutputQBits[0], "-0.0187966377"}, {cnn1_layout::kOutputPBits[0], "0.984341979"},
      {cnn1_layout::kOutputRBits[0], "5.68680477"},    {cnn1_layout::kOutputQBits[1], "0.0319463164"},
      {cnn1_layout::kOutputPBits[1], "0.510204077"},   {cnn1_layout::kOutputRBits[1], "0.5"},
      {cnn1_layout::kOutputQBits[2], "-0.0211397577"}, {cnn1_layout::kOutputPBits[2], "5.0342207"},
      {cnn1_layout::kOutputRBits[2], "2.63105321"},    {cnn2_layout::kOutputASharedBits, "0.203525513"},
      {cnn2_layout::kOutputBSharedBits, "0.000266011775"}, {cnn2_layout::kOutputQSingleBits[0], "0.0374529362"},
      {cnn2_layout::kOutputQSingleBits[1], "0.0374529436"}, {cnn2_layout::kOutputQSingleBits[2], "0.037452966"},
      {durnn_layout::kCcBits, "3.13031268"},           {durnn_layout::kCdBits, "3.99723601"},
      {durnn_layout::kHeadABiasBits[0], "1.42126918"}, {durnn_layout::kHeadABiasBits[1], "1.5353781"},
      {durnn_layout::kHeadABiasBits[2], "1.45727634"}, {durnn_layout::kHeadABiasBits[3], "1.53061914"},
      {durnn_layout::kHeadABiasBits[4], "1.47119415"}, {durnn_layout::kPointOneBits, "0.1"},
      {durnn_layout::kFiveBits, "5.0"},
  };
  for (const Case& c : cases) {
    const float nearest = std::strtof(c.decimal, nullptr);
    std::uint32_t bits;
    // Comparing the bits makes a failure print the words in the form in which the layout states
    // them.
    std::memcpy(&bits, &nearest, sizeof bits);
    EXPECT_EQ(c.bits, bits) << c.decimal;
  }
}

}  // namespace
}  // namespace velunor
