// The four buffer-description tables entry by entry, and the block sizes they give.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/buffer_descriptions.h"
#include "runtime/compiled_networks.h"

namespace velunor {
namespace {

using xla::cpu_function_runtime::BufferDescription;
using xla::cpu_function_runtime::BufferKind;
using xla::cpu_function_runtime::ContiguousBufferBytes;

// All 64 bits set marks an entry that belongs to no parameter. In the tables below, constants and
// temporaries carry it, while the one parameter of each network has number 0.
constexpr std::uint64_t kNone = ~std::uint64_t{0};

// Consecutive entries [first, last] that share kind, size and encoding.
struct ExpectedRun {
  // Both ends are inclusive, so a run of one buffer has first equal to last, and {6, 131} stands
  // for 126 buffers.
  std::size_t first, last;
  BufferKind kind;
  // The encoded word is written out beside the byte count instead of being computed from it, so a
  // change in the encoding itself shows up as a mismatch.
  std::uint64_t bytes, sizeAndKind, parameterNumber;
};

struct ExpectedTable {
  const char* network;
  BufferDescriptionTable table;
  const BufferDescription* shared;  // what the class hands to its descriptor
  std::vector<ExpectedRun> runs;
  // The first three are plain sums of entry sizes. The two block sizes leave constants out and
  // round each remaining entry up to a multiple of 64 bytes. For DURNN, 2400, 8 and 102400 become
  // 2432, 64 and 102400, which gives 104896; the 157200-byte parameter becomes 157248 and raises
  // the total to 262144.
  std::uint64_t constantBytes, temporaryBytes, parameterBytes, blockWithParameters, blockWithout;
};

std::vector<ExpectedTable> Tables() {
  constexpr auto C = BufferKind::Constant, T = BufferKind::Temporary, P = BufferKind::Parameter;
  return {
      {"FFNN", FfnnBufferDescriptions(), VX_FFNN_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions(),
       {{0, 1, C, 16777216, 0x4000000, kNone},
        {2, 2, C, 8388608, 0x2000000, kNone},
        {3, 3, C, 6324224, 0x1820000, kNone},
        {4, 4, T, 204800, 0xc8001, kNone},
        {5, 5, P, 154400, 0x96c82, 0},
        {6, 6, T, 8, 0x21, kNone},
        {7, 7, T, 819200, 0x320001, kNone}},
       48267264, 1024008, 154400, 1178496, 1024064},
      {"CNN1", Cnn1BufferDescriptions(), VX_CNN1_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions(),
       {{0, 0, C, 14809088, 0x387e000, kNone},
        {1, 1, P, 4132000, 0xfc3282, 0},
        {2, 2, C, 1572864, 0x600000, kNone},
        {3, 3, C, 786432, 0x300000, kNone},
        {4, 4, C, 393216, 0x180000, kNone},
        {5, 5, C, 98304, 0x60000, kNone},
        {6, 131, C, 49152, 0x30000, kNone},
        {132, 132, T, 12000, 0xbb81, kNone},
        {133, 133, C, 5376, 0x5400, kNone},
        {134, 134, T, 8, 0x21, kNone},
        {135, 135, T, 6281216, 0x17f6001, kNone}},
       23858432, 6293224, 4132000, 10425344, 6293312},
      {"CNN2", Cnn2BufferDescriptions(), VX_CNN2_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions(),
       {{0, 0, C, 29704192, 0x7150000, kNone},
        {1, 2, C, 12582912, 0x3000000, kNone},
        {3, 3, C, 6291456, 0x1800000, kNone},
        {4, 4, P, 3315200, 0xca5802, 0},
        {5, 5, C, 1572864, 0x600000, kNone},
        {6, 131, C, 786432, 0x300000, kNone},
        {132, 132, C, 508928, 0x1f1000, kNone},
        {133, 133, T, 227200, 0xdde01, kNone},
        {134, 134, T, 8, 0x21, kNone},
        {135, 135, T, 20110336, 0x4cb7001, kNone}},
       162333696, 20337544, 3315200, 23652800, 20337600},
      {"DURNN", DurnnBufferDescriptions(), VX_DURNN_vx_Qm7RkPaWdL2nHyce::SharedBufferDescriptions(),
       {{0, 0, C, 804864, 0x312000, kNone},
        {1, 1, P, 157200, 0x99842, 0},
        {2, 3, C, 5120, 0x5000, kNone},
        {4, 4, T, 2400, 0x2581, kNone},
        {5, 5, T, 8, 0x21, kNone},
        {6, 6, T, 102400, 0x64001, kNone}},
       815104, 104808, 157200, 262144, 104896},
  };
}

TEST(BufferDescriptions, EveryEntryHasTheKindSizeAndEncodingTheBaseAllocatesBy) {
  for (const ExpectedTable& expected : Tables()) {
    SCOPED_TRACE(expected.network);
    // Compares addresses, not contents: the class must hand out this very array, so the entry
    // checks below hold for the class as well.
    EXPECT_EQ(expected.shared, expected.table.entries);
    // Fatal, because the loops below index the table by the expected runs and would read past the
    // end of a shorter one. For FFNN the last run ends at 6, so the count must be 7.
    ASSERT_EQ(expected.table.count, expected.runs.back().last + 1);
    std::size_t next = 0;
    for (const ExpectedRun& run : expected.runs) {
      // next is the first index that no run has covered yet. Requiring a run to start there rules
      // out overlaps as well as gaps, so with the count check above each entry is compared exactly
      // once.
      ASSERT_EQ(run.first, next) << "the expected runs leave a gap";
      for (std::size_t i = run.first; i <= run.last; ++i) {
        const BufferDescription& entry = expected.table.entries[i];
        EXPECT_EQ(entry.sizeAndKind, run.sizeAndKind) << "buffer " << i;
        EXPECT_EQ(entry.parameterNumber, run.parameterNumber) << "buffer " << i;
        EXPECT_EQ(entry.size(), run.bytes) << "buffer " << i;
        EXPECT_TRUE(entry.is(run.kind)) << "buffer " << i;
      }
      next = run.last + 1;
    }
  }
}

TEST(BufferDescriptions, AddUpToTheTotalsAndBlockSizesOfBothAllocationModes) {
  for (const ExpectedTable& expected : Tables()) {
    SCOPED_TRACE(expected.network);
    std::uint64_t totals[3] = {0, 0, 0};
    for (std::size_t i = 0; i < expected.table.count; ++i) {
      const BufferDescription& entry = expected.table.entries[i];
      // Fatal, because the value indexes a three-element array in the next statement. Slots 0, 1
      // and 2 collect constants, temporaries and parameters.
      ASSERT_LT(entry.kindBits(), 3u);
      totals[entry.kindBits()] += entry.size();
    }
    EXPECT_EQ(totals[0], expected.constantBytes);
    EXPECT_EQ(totals[1], expected.temporaryBytes);
    EXPECT_EQ(totals[2], expected.parameterBytes);
    // With true, parameters take space in the block; with false they are left out. For FFNN the
    // two results differ by 154432, its 154400-byte parameter rounded up to 64.
    EXPECT_EQ(ContiguousBufferBytes(expected.table.entries, expected.table.count, true),
              expected.blockWithParameters);
    EXPECT_EQ(ContiguousBufferBytes(expected.table.entries, expected.table.count, false),
              expected.blockWithout);
  }
}

TEST(BufferDescriptions, ConstantBuffersLieBackToBackInTableOrder) {
  // FFNN's dense layer 1 weights follow the three larger matrices.
  const BufferDescriptionTable ffnn = FfnnBufferDescriptions();
  std::uint64_t offset = 0;
  // No padding is added between constants: 16777216 + 16777216 + 8388608 = 41943040.
  for (std::size_t i = 0; i < 3; ++i) offset += ffnn.entries[i].size();
  EXPECT_EQ(offset, 41943040u);
}

TEST(BufferDescription, DecodesSizeAndKindFromOneWord) {
  struct Case {
    std::uint64_t word, bytes;
    BufferKind kind;
  };
  for (const Case& c : {Case{0x96c82, 154400, BufferKind::Parameter}, Case{0x21, 8, BufferKind::Temporary},
                        Case{0x4000000, 16777216, BufferKind::Constant}}) {
    // The low two bits of the word hold the kind and the rest the byte count: 0x96c82 is 154400 *
    // 4 + 2, a parameter, and 0x21 is 8 * 4 + 1, a temporary.
    const BufferDescription entry{c.word, kNone};
    EXPECT_EQ(entry.size(), c.bytes);
    EXPECT_TRUE(entry.is(c.kind));
    // Encoding must give back the identical word, so Make and the decoding methods cannot drift
    // apart.
    EXPECT_EQ(BufferDescription::Make(c.kind, c.bytes).sizeAndKind, c.word);
  }
}

}  // namespace
}  // namespace velunor
