// runtime_conv2d against a double-precision reference: the four one-row forms of
// the networks at every edge frame, the general meaning (batch, rows, strides,
// asymmetric padding, kernel and input dilation) on small cases, exact edge rules
// of the stride-2 and up-convolutions, the overwrite rule and the missing pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphs/cnn_convolution.h"
#include "graphs/cnn_network.h"
#include "platform/child_status.h"
#include "testing/reference/naive_conv2d.h"
#include "testing/support/process_threads.h"
#include "testing/support/test_inputs.h"
#include "testing/support/test_thread_pool.h"

namespace {

using velunor::cnn::CallConv2d;
using velunor::cnn::Doubling;
using velunor::cnn::Halving;
using velunor::cnn::kCnn1Network;
using velunor::cnn::kCnn2Network;
using velunor::cnn::SevenTapSame;
using velunor::cnn::ThreeTapSame;
using velunor::reference::Conv2dShape;
using velunor::reference::ConvOutputExtent;
using velunor::reference::NaiveConv2dElement;
using velunor::reference::OneRowConvolution;
using velunor::testing::RandomFloats;
using velunor::testing::TestThreadPool;

// Runs one convolution into an output that starts as NaN. An element that is skipped, or added to
// instead of overwritten, stays NaN and fails the comparisons made by the tests.
std::vector<float> Convolve(const xla::ExecutableRunOptions* options, const Conv2dShape& s,
                            const std::vector<float>& input, const std::vector<float>& kernel) {
  std::vector<float> out(static_cast<std::size_t>(s.outputSize()),
                         std::numeric_limits<float>::quiet_NaN());
  CallConv2d(options, out.data(), input.data(), kernel.data(), s.values());
  return out;
}

// Compares the output columns in `cols` (every column when empty) of every batch
// entry, row and filter with the reference.
void CheckConvolution(const xla::ExecutableRunOptions* options, const Conv2dShape& s,
                      const std::string& name, std::vector<std::int64_t> cols = {}) {
  // Fixed seeds, different for input and kernel, make a failure repeatable.
  const std::vector<float> input = RandomFloats(s.inputSize(), 5, -1.0f, 1.0f);
  const std::vector<float> kernel = RandomFloats(s.kernelSize(), 6, -1.0f, 1.0f);
  const std::vector<float> out = Convolve(options, s, input, kernel);
  if (cols.empty())
    for (std::int64_t c = 0; c < s.outputCols; ++c) cols.push_back(c);
  for (std::int64_t b = 0; b < s.batch; ++b)
    for (std::int64_t r = 0; r < s.outputRows; ++r)
      for (std::int64_t c : cols)
        for (std::int64_t f = 0; f < s.filters; ++f) {
          const auto expected = NaiveConv2dElement(s, input.data(), kernel.data(), b, r, c, f);
          // The output is laid out as batch, row, column, filter, with the filter varying fastest.
          // With 2 rows, 5 columns and 4 filters, element b1 r0 c3 f2 is at ((1 * 2 + 0) * 5 + 3)
          // * 4 + 2 = 54.
          const float actual = out[((b * s.outputRows + r) * s.outputCols + c) * s.filters + f];
          ASSERT_TRUE(std::isfinite(actual)) << name << " b" << b << " r" << r << " c" << c << " f" << f;
          // The tolerance grows with the magnitude the reference reports for the element: 2e-5 for
          // a magnitude of 2. The 1e-30 keeps the bound above zero where the magnitude is 0, as
          // for a window that meets no input.
          ASSERT_NEAR(actual, expected.value, 1e-5 * expected.magnitude + 1e-30)
              << name << " b" << b << " r" << r << " c" << c << " f" << f;
        }
}

// The first and last few columns, where padding and dilation zeros meet the
// window, and a spread of columns in between.
std::vector<std::int64_t> EdgeAndSampleColumns(std::int64_t cols) {
  // For 500 columns this picks 0 to 3, then 97, 194, 291, 388 and 485, then 496 to 499: 13 in all.
  // With 8 columns or fewer it picks each of them. Zero columns would give an empty list, which
  // CheckConvolution reads as every column.
  std::vector<std::int64_t> picked;
  for (std::int64_t c = 0; c < cols; ++c)
    if (c < 4 || c >= cols - 4 || c % 97 == 0) picked.push_back(c);
  return picked;
}

// The parameter is the size handed to TestThreadPool, so each TEST_P below runs once per pool size
// listed at the instantiation.
class RuntimeConv2d : public ::testing::TestWithParam<int> {};

// The four forms with the networks' frame counts and channel counts small enough
// for a full comparison.
TEST_P(RuntimeConv2d, NetworkFormsMatchReferenceAtEveryFrame) {
  // The pool is built first and must outlive the calls, which reach it through runOptions().
  TestThreadPool pool(GetParam());
  struct Form {
    const char* name;
    Conv2dShape shape;
  } forms[] = {
      {"7 taps, padding 3/3", OneRowConvolution(SevenTapSame(100, 13, 6))},
      {"halving, stride 2, padding 0/1", OneRowConvolution(Halving(1000, 5, 7))},
      {"halving, odd frame count", OneRowConvolution(Halving(101, 5, 7))},
      {"residual, padding 1/1", OneRowConvolution(ThreeTapSame(250, 8, 8))},
      {"up-convolution, dilation 2, padding 2/1", OneRowConvolution(Doubling(250, 6, 5))},
  };
  for (const Form& form : forms) CheckConvolution(pool.runOptions(), form.shape, form.name);
}

// The networks' own shapes, compared at the edge frames and a sample in between.
TEST_P(RuntimeConv2d, NetworkShapesMatchReferenceAtEdgeFrames) {
  TestThreadPool pool(GetParam());
  const Conv2dShape shapes[] = {
      OneRowConvolution(kCnn2Network.shapes.conv1),
      OneRowConvolution(kCnn2Network.shapes.conv3),
      OneRowConvolution(kCnn2Network.shapes.block),
      OneRowConvolution(Doubling(250, 64, 128)),  // CNN1 up1's frames, a quarter of its input channels
      OneRowConvolution(kCnn1Network.shapes.head),
  };
  // These shapes are larger, and the reference recomputes each element by itself, so only the
  // picked columns are compared. The name is built from the shape, for instance 250x64->128 for
  // the up-convolution.
  for (const Conv2dShape& s : shapes)
    CheckConvolution(pool.runOptions(), s,
                     std::to_string(s.inputCols) + "x" + std::to_string(s.channels) + "->" +
                         std::to_string(s.filters),
                     EdgeAndSampleColumns(s.outputCols));
}

// Products large enough to be split over the pool, at every frame (so at every
// boundary between the pieces), and the same bits from a second call: no sum may
// depend on which worker ran which piece.
TEST_P(RuntimeConv2d, SplitProductsMatchReferenceAtEveryFrameAndRepeatBitForBit) {
  TestThreadPool pool(GetParam());
  const Conv2dShape shapes[] = {
      OneRowConvolution(kCnn2Network.shapes.block),
      OneRowConvolution(kCnn1Network.shapes.up1),
      OneRowConvolution(kCnn1Network.shapes.conv3),
  };
  for (const Conv2dShape& s : shapes) {
    const std::string name = std::to_string(s.inputCols) + "x" + std::to_string(s.channels) +
                             "->" + std::to_string(s.filters);
    // No column list is given, so each frame is compared, wherever the pieces happen to meet.
    CheckConvolution(pool.runOptions(), s, name);
    // The repeat check draws its own data; all calls below share it, so that only the scheduling
    // can differ between them.
    const std::vector<float> input = RandomFloats(s.inputSize(), 7, -1.0f, 1.0f);
    const std::vector<float> kernel = RandomFloats(s.kernelSize(), 8, -1.0f, 1.0f);
    const std::vector<float> first = Convolve(pool.runOptions(), s, input, kernel);
    // memcmp asks for equal bits, where the comparison with the reference allows a tolerance. The
    // first result counts as call 1, so the message names calls 2 to 4.
    for (int repeat = 0; repeat < 3; ++repeat)
      ASSERT_EQ(0, std::memcmp(first.data(), Convolve(pool.runOptions(), s, input, kernel).data(),
                               sizeof(float) * first.size()))
          << name << " call " << repeat + 2;
  }
}

// Builds a shape from free choices and derives the two output extents. For the input dilation
// case, 4 columns at dilation 3 spread to (4 - 1) * 3 + 1 = 10, padding 2 and 1 makes 13, and a
// kernel of 2 at stride 1 leaves 12 output columns; its rows give 6 in the same way.
Conv2dShape General(std::int64_t batch, std::int64_t rows, std::int64_t cols,
                    std::int64_t channels, std::int64_t kernelRows, std::int64_t kernelCols,
                    std::int64_t filters, std::int64_t rowStride, std::int64_t colStride,
                    std::int64_t top, std::int64_t bottom, std::int64_t left, std::int64_t right,
                    std::int64_t inRowDil, std::int64_t inColDil, std::int64_t kRowDil,
                    std::int64_t kColDil) {
  // The order must follow the fields of Conv2dShape, since the braces match by position.
  // `channels` appears twice because the kernel's input depth equals the input's.
  return {batch, rows, cols, channels, kernelRows, kernelCols, channels, filters,
          ConvOutputExtent(rows, inRowDil, top, bottom, kernelRows, kRowDil, rowStride),
          ConvOutputExtent(cols, inColDil, left, right, kernelCols, kColDil, colStride),
          rowStride, colStride, top, bottom, left, right, inRowDil, inColDil, kRowDil, kColDil};
}

// The one-row cases reach windows that the networks' forms do not. With 4 columns, padding 4 and 5
// and a kernel of 3, the first two and last three of the 11 output columns see only padding. With
// input dilation 3 and a kernel of 2, output column 2 covers two dilation zeros and no input. The
// reference is zero in such places, and the output has to be written there too.
TEST_P(RuntimeConv2d, GeneralCasesMatchReference) {
  TestThreadPool pool(GetParam());
  struct Case {
    const char* name;
    Conv2dShape shape;
  } cases[] = {
      {"plain 2-D", General(1, 5, 6, 3, 3, 3, 4, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1)},
      {"batch, unequal kernel sides",
       General(3, 4, 7, 2, 2, 3, 5, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1)},
      {"different strides", General(2, 7, 9, 3, 3, 2, 2, 2, 3, 0, 0, 0, 0, 1, 1, 1, 1)},
      {"asymmetric padding", General(2, 4, 5, 3, 3, 3, 2, 1, 2, 2, 0, 1, 3, 1, 1, 1, 1)},
      {"kernel dilation", General(1, 8, 9, 2, 2, 3, 3, 1, 1, 1, 1, 0, 2, 1, 1, 2, 3)},
      {"input dilation", General(2, 3, 4, 3, 3, 2, 2, 1, 1, 1, 2, 2, 1, 2, 3, 1, 1)},
      {"everything at once", General(2, 5, 6, 3, 2, 3, 4, 2, 1, 1, 2, 3, 0, 2, 2, 2, 1)},
      {"one row, batch, kernel dilation",
       General(3, 1, 17, 5, 1, 3, 4, 1, 2, 0, 0, 2, 3, 1, 1, 1, 2)},
      {"one row with padding above", General(1, 1, 9, 2, 1, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)},
      {"one row, window past the end", General(1, 1, 4, 2, 1, 3, 2, 1, 1, 0, 0, 4, 5, 1, 1, 1, 1)},
      {"one row, input dilation 3, batch",
       General(2, 1, 7, 3, 1, 5, 4, 1, 1, 0, 0, 4, 2, 1, 3, 1, 1)},
      {"one row, input dilation 3, a phase that meets no input",
       General(1, 1, 6, 2, 1, 2, 3, 1, 1, 0, 0, 1, 1, 1, 3, 1, 1)},
      {"one row, input dilation 2, stride 2",
       General(1, 1, 9, 2, 1, 3, 3, 1, 2, 0, 0, 2, 1, 1, 2, 1, 1)},
      {"one row, input and kernel dilation",
       General(2, 1, 8, 3, 1, 3, 2, 1, 1, 0, 0, 3, 2, 1, 2, 1, 2)},
  };
  for (const Case& c : cases) CheckConvolution(pool.runOptions(), c.shape, c.name);
}

// Small integers make every sum exact, whatever its order.
std::vector<float> Ramp(std::int64_t count, int modulus) {
  std::vector<float> values(static_cast<std::size_t>(count));
  // Centres the cycle on zero: modulus 17 gives -8 to 8, and modulus 13 gives -6 to 6. With taps
  // 1, 10 and 100 the sums stay below 1000 in size, far inside what a float holds exactly, so the
  // tests can use ASSERT_EQ.
  for (std::int64_t i = 0; i < count; ++i) values[i] = static_cast<float>(i % modulus - modulus / 2);
  return values;
}

TEST_P(RuntimeConv2d, HalvingLastFrameReadsThePaddingAfterTheInput) {
  TestThreadPool pool(GetParam());
  const Conv2dShape s = OneRowConvolution(Halving(1000, 1, 1));
  ASSERT_EQ(s.outputCols, 500);
  // The taps 1, 10 and 100 differ, so a swapped or shifted tap changes the sum.
  const std::vector<float> x = Ramp(1000, 17), kernel = {1, 10, 100};
  const std::vector<float> out = Convolve(pool.runOptions(), s, x, kernel);
  for (int t = 0; t < 500; ++t) {
    // Only the last frame, t = 499, reaches past the input: it reads x[998] = 4, x[999] = 5 and a
    // padding zero in place of x[1000], which gives 4 + 50 + 0 = 54.
    const float next = 2 * t + 2 < 1000 ? x[2 * t + 2] : 0.0f;
    ASSERT_EQ(out[t], x[2 * t] + 10 * x[2 * t + 1] + 100 * next) << t;
  }
}

// Dilation 2 puts a zero between neighbouring inputs, and padding 2 in front moves x[j] to
// position 2j + 2. The window of output 2j therefore has x[j - 1] under its first tap and x[j]
// under its last, while that of output 2j + 1 has only x[j], under the middle one.
TEST_P(RuntimeConv2d, UpConvolutionEvenFramesUseOuterTapsOddFramesTheMiddle) {
  TestThreadPool pool(GetParam());
  const Conv2dShape s = OneRowConvolution(Doubling(250, 1, 1));
  ASSERT_EQ(s.outputCols, 500);
  const std::vector<float> x = Ramp(250, 13), kernel = {1, 10, 100};
  const std::vector<float> out = Convolve(pool.runOptions(), s, x, kernel);
  for (int j = 0; j < 250; ++j) {
    // Frame 0 has padding under its first tap. There x[0] = -6 gives -600, and frame 1 gives -60.
    const float previous = j > 0 ? x[j - 1] : 0.0f;
    ASSERT_EQ(out[2 * j], previous + 100 * x[j]) << 2 * j;
    ASSERT_EQ(out[2 * j + 1], 10 * x[j]) << 2 * j + 1;
  }
}

TEST_P(RuntimeConv2d, EmptyKernelWritesZeros) {
  TestThreadPool pool(GetParam());
  // No channels: every output element is an empty sum.
  const Conv2dShape s = OneRowConvolution(ThreeTapSame(5, 0, 2));
  // With zero channels both input and kernel have no elements, so the convolution gets pointers
  // that must not be read.
  const std::vector<float> none;
  const std::vector<float> out = Convolve(pool.runOptions(), s, none, none);
  // Convolve filled the output with NaN, so the zeros have to be written by the call; returning
  // early on empty input would fail here.
  EXPECT_THAT(out, ::testing::Each(0.0f));
}

INSTANTIATE_TEST_SUITE_P(Threads, RuntimeConv2d, ::testing::Values(1, 4, 15));

TEST(RuntimeConv2dDeathTest, MissingPoolWritesTheCheckLineAndAborts) {
  // In this style googletest starts the test binary afresh for the child instead of only forking,
  // which suits a process that may have had threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Default-constructed options carry no intra-op pool.
  const xla::ExecutableRunOptions noPool;
  // The data pointers are null, so the pool check has to end the process before any of them is
  // used. Eq compares the child's whole stderr, so an extra line or a changed character fails the
  // test. This is the library's Convolve, not the helper above.
  EXPECT_EXIT(velunor::cnn::Convolve(&noPool, nullptr, nullptr, nullptr, ThreeTapSame(8, 4, 4)),
              velunor::platform::IsAbortStatus,
              ::testing::Eq("tensorflow/compiler/xla/service/cpu/runtime_conv2d.cc:38 Failed "
                            "XLA_LIGHTWEIGHT_QCHECK run_options->intra_op_thread_pool() != "
                            "nullptr\n"));
}

TEST(RuntimeConv2dThreads, LargeConvolutionStartsNoThreadBeyondThePool) {
  // Measured rather than assumed to be 1, and taken before the pool exists, so that later counts
  // can be compared with it.
  const int before = velunor::testing::ThreadCountOfProcess();
  const Conv2dShape s = OneRowConvolution(ThreeTapSame(400, 512, 512));
  const std::vector<float> input = RandomFloats(s.inputSize(), 7, -1.0f, 1.0f);
  const std::vector<float> kernel = RandomFloats(s.kernelSize(), 8, -1.0f, 1.0f);
  {
    // The inner scope destroys the pool before the final count is taken.
    TestThreadPool pool(4);
    const int peak = velunor::testing::PeakThreadsDuring([&] {
      // Repeated calls give the monitor more time to see a thread that lives only briefly.
      for (int repeat = 0; repeat < 3; ++repeat) Convolve(pool.runOptions(), s, input, kernel);
    });
    // Starting from 1 thread, the peak must be exactly 6; a higher peak means the convolution
    // started threads of its own.
    EXPECT_EQ(peak, before + 4 + 1);  // the pool and the monitor
  }
  EXPECT_EQ(velunor::testing::WaitForThreadCount(before), before);
}

}  // namespace
