// DURNN against its independent reference, its exact floors on saturated heads, the
// fast exp order of each head, the literals it reads from the image, and the
// properties of a frame-wise network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphs/durnn_plan.h"
#include "graphs/entry_functions.h"
#include "testing/reference/dense_product.h"
#include "testing/reference/durnn_reference.h"
#include "testing/support/crafted_image.h"
#include "testing/support/dense_network_test.h"
#include "testing/support/float_comparisons.h"
#include "testing/support/output_bounds.h"
#include "testing/support/test_buffer_table.h"
#include "testing/support/test_thread_pool.h"
#include "vx_Qm7RkPaWdL2nHyce.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/durnn_layout.h"
#include "weights/image_regions.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using namespace durnn_plan;
using reference::DotProduct;
using reference::DurnnProducts;
using reference::ExpOrder;
using reference::HeadExpOrders;

using testing::kSquaredPointOne;

// The entry function, its sizes and its buffer table are bundled here so that the shared
// dense-network fixture can drive DURNN. The frame and channel counts must match the layout
// RunDURNN writes, because the tests below index a flat output as t * kOutputChannels + channel.
const testing::DenseNetwork kDurnn{RunDURNN,         VX_DURNN_OUTPUT_SIZE, durnnEvaluate,
                                   &testing::kDurnnBufferSizes, kFrames, kInputChannels, kOutputChannels};

// Each test runs once per thread count in the instantiation at the end, so an expectation here has
// to hold however the work is split.
class DurnnTest : public testing::DenseNetworkTest {
 protected:
  DurnnTest() : DenseNetworkTest(kDurnn) {}

  // Builds the reference's matrix products from the run options of this fixture's own pool and
  // sums dot products in eight lanes. Float addition is not associative, so a different summing
  // order could change the last bits and defeat the bit-for-bit comparisons.
  DurnnProducts LibraryProducts() const {
    return {reference::LibraryProduct(pool_.runOptions()), DotProduct::kEightLanes};
  }
  // Computes the expected output with the weights of the embedded image. It is therefore no
  // yardstick for a run on a crafted image; tests that alter weights or literals compare against
  // constants or an earlier run instead. Leaving out the orders keeps the defaults of
  // HeadExpOrders.
  std::vector<float> Reference(const std::vector<float>& input, const DurnnProducts& products,
                               HeadExpOrders orders = {}) const {
    return reference::DurnnReference(reference::DurnnWeightsIn(EmbeddedWeightImage()), input.data(),
                                     products, orders);
  }
};

TEST_P(DurnnTest, MatchesDoublePrecisionReference) {
  const std::vector<float> input = RandomInput(1);
  // Double-precision products round differently from the network's float ones, so this comparison
  // needs a tolerance, while the next test demands equal bits. The two complement each other: this
  // one checks the mathematics, the other the exact arithmetic.
  const DurnnProducts exact{reference::DoublePrecisionProduct(), DotProduct::kDoublePrecision};
  testing::ExpectNearReference(Run(input), Reference(input, exact), kOutputChannels, 2e-5);
}

TEST_P(DurnnTest, MatchesReferenceOnLibraryProductsToTheBit) {
  for (std::uint32_t seed : {2u, 3u}) {
    const std::vector<float> input = RandomInput(seed);
    EXPECT_EQ(testing::FirstBitDifference(Run(input), Reference(input, LibraryProducts())), -1)
        << "seed " << seed;
  }
}

// Each head's fast exp order shows in the output: the reference with that one head's
// order swapped disagrees with the network somewhere, so the bit-for-bit comparison
// above would notice a swap.
TEST_P(DurnnTest, SwappingAHeadsExpOrderChangesTheOutput) {
  const std::vector<float> input = RandomInput(10);
  const std::vector<float> output = Run(input);
  // There are two orders, so swapping means picking the other one, whatever the head's default is.
  const auto swapped = [](ExpOrder order) {
    return order == ExpOrder::kSubtractive ? ExpOrder::kAccumulated : ExpOrder::kSubtractive;
  };
  struct Case {
    const char* head;
    // A pointer to member lets one loop change a different head's order in each case without a
    // branch per head.
    ExpOrder HeadExpOrders::*order;
    int firstChannel, channels;
  };
  const Case cases[] = {{"A", &HeadExpOrders::headA, kHeadAChannel, kHeadAWidth},
                        {"B", &HeadExpOrders::headB, kHeadBChannel, kHeadBWidth},
                        {"C", &HeadExpOrders::headC, kHeadCChannel, 1},
                        {"D", &HeadExpOrders::headD, kHeadDChannel, 1}};
  for (const Case& c : cases) {
    HeadExpOrders orders;
    // The orders are constructed anew for each case, so exactly one head deviates from the
    // defaults. Declared outside the loop, earlier swaps would pile up and the check on the other
    // channels would fail.
    orders.*c.order = swapped(orders.*c.order);
    const std::vector<float> expected = Reference(input, LibraryProducts(), orders);
    int differing = 0;
    for (int t = 0; t < kFrames; ++t) {
      for (int j = 0; j < kOutputChannels; ++j) {
        const std::size_t i = t * kOutputChannels + j;
        // The comparison is on bytes, so +0 and -0 count as different and two NaNs with the same
        // bits as equal, which == would judge the other way round.
        const bool differs = std::memcmp(&output[i], &expected[i], sizeof(float)) != 0;
        const bool inHead = j >= c.firstChannel && j < c.firstChannel + c.channels;
        // Outside the swapped head a difference is an error; inside it a single value may well
        // stay the same, since both orders can round alike. That is why the head itself is only
        // required to differ somewhere, by the count after the loops.
        EXPECT_TRUE(inHead || !differs) << "head " << c.head << " swapped changed channel " << j;
        differing += differs ? 1 : 0;
      }
    }
    EXPECT_GT(differing, 0) << "swapping head " << c.head << "'s exp order goes unnoticed";
  }
}

// H, the head products in Z's old place and the exponentials of heads C and D stand
// where the scratch plan puts them.
TEST_P(DurnnTest, LeavesItsIntermediatesInTheirScratchPlaces) {
  const std::vector<float> input = RandomInput(12);
  reference::DurnnIntermediates expected;
  // The last argument makes the reference hand out its intermediate values too; its returned
  // output is not needed here. The empty braces stand for the default exp orders.
  reference::DurnnReference(reference::DurnnWeightsIn(EmbeddedWeightImage()), input.data(),
                            LibraryProducts(), {}, &expected);
  // This run has to come before the scratch reads below, because they look at what it left in the
  // fixture's buffers. Its output is dropped.
  Evaluate(input, EmbeddedWeightImage());
  struct Place {
    const char* name;
    std::size_t offset;
    // A reference into `expected`, which therefore must outlive the table of places.
    const std::vector<float>& values;
  };
  const Place places[] = {{"H", kHiddenOffset, expected.hidden},
                          {"TA", kHeadAOffset, expected.headAProduct},
                          {"TB", kHeadBOffset, expected.headBProduct},
                          {"EC", kHeadCExpOffset, expected.headCExp},
                          {"ED", kHeadDExpOffset, expected.headDExp}};
  for (const Place& place : places) {
    EXPECT_EQ(testing::FirstBitDifference(
                  buffers_.ScratchFloats(place.offset, place.values.size()), place.values),
              -1)
        << place.name;
  }
}

TEST_P(DurnnTest, FramesAreIndependent) { ExpectFramesIndependent(); }

TEST_P(DurnnTest, OutputsStayAboveTheirFloorsForAnyInput) {
  EXPECT_TRUE(testing::DurnnOutputAboveFloors(Run(RandomInput(6))));
  EXPECT_TRUE(testing::DurnnOutputAboveFloors(Run(HostileInput())));
}

// Weights that saturate the hidden layer at +1 for any finite input and drive every
// head's pre-activation to about -256, far below where fast exp reaches +0.0.
void SaturateHeadsNegative(testing::CraftedImage& image) {
  // With a zero matrix, a finite input contributes nothing and the hidden pre-activation is the
  // bias alone. The bias of 20 lies beyond the tanh clamp at 9, so H saturates. Weights of -1 then
  // sum H to about minus the number of hidden units in each head.
  float* hiddenMatrix = image.at(image::kDurnn, durnn_layout::kWH);
  std::fill_n(hiddenMatrix, durnn_layout::kWHShape.floats(), 0.0f);
  std::fill_n(image.at(image::kDurnn, durnn_layout::kBH), kHiddenUnits, 20.0f);
  std::fill_n(image.at(image::kDurnn, durnn_layout::kWA), durnn_layout::kWAShape.floats(), -1.0f);
  std::fill_n(image.at(image::kDurnn, durnn_layout::kWB), durnn_layout::kWBShape.floats(), -1.0f);
  std::fill_n(image.at(image::kDurnn, durnn_layout::kWC), kHiddenUnits, -1.0f);
  std::fill_n(image.at(image::kDurnn, durnn_layout::kWD), kHiddenUnits, -1.0f);
}

TEST_P(DurnnTest, SaturatedHeadsGiveExactlyTheirFloors) {
  testing::CraftedImage image;
  SaturateHeadsNegative(image);
  std::vector<float> huge = RandomInput(7);
  // The largest float is about 3.4e38, so values up to about 1.13 in magnitude stay finite after
  // this scaling. Finite is what the zero matrix relies on: 0 times infinity would be NaN rather
  // than 0.
  for (float& value : huge) value *= 3e38f;
  for (const std::vector<float>& input : {RandomInput(7), huge}) {
    const std::vector<float> output = Evaluate(input, image.base());
    for (int t = 0; t < kFrames; ++t) {
      const float* row = output.data() + t * kOutputChannels;
      // Exact equality is right here: once the exponential is +0.0, only the head's constants are
      // left, with no rounding from the input. A tolerance would hide an exponential that is
      // merely tiny.
      for (int j = 0; j < kHeadAWidth; ++j) EXPECT_EQ(row[kHeadAChannel + j], 1.0f) << "frame " << t;
      for (int j = 0; j < kHeadBWidth; ++j) {
        EXPECT_EQ(row[kHeadBChannel + j], kSquaredPointOne) << "frame " << t;
      }
      EXPECT_EQ(row[kHeadCChannel], 5.0f) << "frame " << t;
      EXPECT_EQ(row[kHeadDChannel], kSquaredPointOne) << "frame " << t;
    }
  }
}

TEST_P(DurnnTest, EarlierRunsLeaveNoTrace) { ExpectEarlierRunsLeaveNoTrace(); }

// A literal DURNN reads, and a value for it that must change the output.
struct LiteralCase {
  const char* name;
  const image::Region* region;
  // Counted in bytes from the start of the region: the loops below step by 16 for a splat and by 4
  // for a single value.
  std::size_t offset;
  int lanes;  // 4 for a splat, 1 for a single value
  float replacement;
};

// Every literal the network reads, its own and those it shares with CNN1 and CNN2:
// changed in the image, each one changes the output, so none is an immediate.
TEST_P(DurnnTest, ReadsEveryLiteralFromTheImage) {
  using namespace durnn_layout;
  namespace cnn1 = cnn1_layout;
  const image::Region* own = &image::kDurnn;
  // cC and cD are stored twice, as a splat and as a single value. Each copy is changed alone, so
  // code that read one copy and used it for both would be noticed.
  std::vector<LiteralCase> cases = {
      {"absolute-value mask", &image::kCnn1, cnn1::kAbsMaskSplat, 4, 0.0f},
      {"tanh bound", &image::kCnn1, cnn1::kTanhBoundSplat, 4, 1e30f},
      {"tanh -9", &image::kCnn1, cnn1::kMinusNineSplat, 4, 9.0f},
      {"tanh 9", &image::kCnn1, cnn1::kNineSplat, 4, -9.0f},
      {"exp 0.5", &image::kCnn2, cnn2_layout::kHalfSingle, 1, 0.25f},
      {"cC splat", own, kCcSplat, 4, 4.0f},
      {"cC single", own, kCc, 1, 4.0f},
      {"exp low clamp", own, kExpLow, 1, 10.0f},
      {"exp high clamp", own, kExpHigh, 1, -10.0f},
      {"1/ln 2", own, kLog2e, 1, 1.0f},
      {"-127", own, kMinus127, 1, 10.0f},
      {"127", own, kPlus127, 1, -10.0f},
      {"C1", own, kLn2High, 1, 0.5f},
      {"C2", own, kLn2Low, 1, 0.1f},
      {"one", own, kOne, 1, 2.0f},
      {"cD splat", own, kCdSplat, 4, 5.0f},
      {"cD single", own, kCd, 1, 5.0f},
      {"0.1", own, kPointOne, 1, 0.2f},
      {"5.0", own, kFive, 1, 6.0f},
      {"negated C1", own, kNegatedLn2High, 1, -0.5f},
      {"negated C2", own, kNegatedLn2Low, 1, -0.1f},
  };
  // The coefficients are consecutive splats of four floats, so number 6 starts 96 bytes after the
  // first. Each is replaced separately, to show that every one of the seven matters.
  for (int i = 0; i < 7; ++i) {
    cases.push_back({"tanh numerator", &image::kCnn1, cnn1::kTanhNumeratorSplats + 16 * i, 4, 1.0f});
  }
  for (int i = 0; i < 4; ++i) {
    cases.push_back({"tanh denominator", &image::kCnn1, cnn1::kTanhDenominatorSplats + 16 * i, 4, 1.0f});
  }
  // Both tables hold five single floats, 4 bytes apart, so the last one is at offset 16 and one
  // loop covers them.
  for (int i = 0; i < 5; ++i) {
    cases.push_back({"exp polynomial", own, kExpPolynomial + 4 * i, 1, 1.0f});
    cases.push_back({"head A bias", own, kHeadABias + 4 * i, 1, 3.0f});
  }

  testing::CraftedImage image;
  const std::vector<float> input = RandomInput(11);
  // The baseline comes from the same crafted image before any change, so a later difference can
  // only stem from the replaced literal.
  const std::vector<float> original = Evaluate(input, image.base());
  for (const LiteralCase& c : cases) {
    float* literal = image.at(*c.region, c.offset);
    float saved[4];
    // Only `lanes` floats are saved and overwritten. Writing four for a single value would also
    // change its neighbours, and the test could pass because of one of those.
    std::copy_n(literal, c.lanes, saved);
    std::fill_n(literal, c.lanes, c.replacement);
    EXPECT_NE(testing::FirstBitDifference(Evaluate(input, image.base()), original), -1)
        << c.name << " at " << std::hex << c.offset << " is not read from the image";
    // Putting the literal back keeps the cases independent. The check above is an EXPECT, so this
    // line is reached even after a failure and the remaining literals are still tested.
    std::copy_n(saved, c.lanes, literal);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, DurnnTest, ::testing::Values(1, testing::AllCores()),
                         testing::ThreadCountName);

}  // namespace
}  // namespace velunor
