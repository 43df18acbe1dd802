// runtime_matmul against a double-precision reference: the network's shapes, small
// odd shapes with every transpose combination, on one and several workers; the
// overwrite rule; the missing-pool failure; and the thread discipline of the GEMM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/child_status.h"
#include "testing/reference/naive_matmul.h"
#include "xla/contraction_kernel_switch.h"
#include "xla/dnnl_gemm.h"
#include "xla/runtime_matmul.h"
#include "testing/support/process_threads.h"
#include "testing/support/test_inputs.h"
#include "testing/support/test_thread_pool.h"

namespace {

using velunor::reference::NaiveMatmulElement;
using velunor::reference::ReferenceSum;
using velunor::testing::PeakThreadsDuring;
using velunor::testing::RandomFloats;
using velunor::testing::TestThreadPool;

// A float32 sum of k terms in any order and blocking lies within a few k-independent
// multiples of eps of the magnitude sum; 1e-5 leaves room for long blocked sums.
void ExpectMatchesReference(const ReferenceSum& expected, float actual, const std::string& where) {
  const double bound = 1e-5 * expected.magnitude + 1e-30;
  ASSERT_TRUE(std::isfinite(actual)) << where;
  ASSERT_NEAR(actual, expected.value, bound) << where;
}

struct MatmulCase {
  std::int64_t m, n, k;
  bool transposeLhs, transposeRhs;
};

std::string Describe(const MatmulCase& c) {
  return std::to_string(c.m) + "x" + std::to_string(c.n) + "x" + std::to_string(c.k) +
         (c.transposeLhs ? "_lhsT" : "") + (c.transposeRhs ? "_rhsT" : "");
}

void CheckProduct(const MatmulCase& c, const xla::ExecutableRunOptions* options) {
  const std::vector<float> lhs = RandomFloats(c.m * c.k, 1, -1.0f, 1.0f);
  const std::vector<float> rhs = RandomFloats(c.k * c.n, 2, -1.0f, 1.0f);
  std::vector<float> out(static_cast<std::size_t>(c.m * c.n),
                         std::numeric_limits<float>::quiet_NaN());
  runtime_matmul(options, out.data(), lhs.data(), rhs.data(), c.m, c.n, c.k, c.transposeLhs,
                 c.transposeRhs);
  for (std::int64_t col = 0; col < c.n; ++col)
    for (std::int64_t row = 0; row < c.m; ++row)
      ExpectMatchesReference(NaiveMatmulElement(lhs.data(), rhs.data(), c.m, c.n, c.k,
                                                c.transposeLhs, c.transposeRhs, row, col),
                             out[col * c.m + row],
                             Describe(c) + " at (" + std::to_string(row) + ", " +
                                 std::to_string(col) + ")");
}

class RuntimeMatmul : public ::testing::TestWithParam<int> {};

TEST_P(RuntimeMatmul, NetworkShapesMatchReference) {
  TestThreadPool pool(GetParam());
  // Dense layers as (out, frames, in): FFNN's four and DURNN's three.
  const MatmulCase cases[] = {{2048, 50, 772, false, false},  {2048, 50, 2048, false, false},
                              {1024, 50, 2048, false, false}, {256, 50, 786, false, false},
                              {5, 50, 256, false, false}};
  for (const MatmulCase& c : cases) CheckProduct(c, pool.runOptions());
}

TEST_P(RuntimeMatmul, OddShapesWithEveryTransposeMatchReference) {
  TestThreadPool pool(GetParam());
  const std::int64_t shapes[][3] = {{1, 1, 1}, {7, 5, 3},   {1, 9, 17},  {13, 1, 6},
                                    {33, 65, 129}, {257, 3, 31}, {5, 300, 700}};
  for (const auto& s : shapes)
    for (int flags = 0; flags < 4; ++flags)
      CheckProduct({s[0], s[1], s[2], (flags & 1) != 0, (flags & 2) != 0}, pool.runOptions());
}

TEST_P(RuntimeMatmul, EmptySumWritesZeros) {
  TestThreadPool pool(GetParam());
  std::vector<float> out(6, std::numeric_limits<float>::quiet_NaN());
  const float unused = 0.0f;
  runtime_matmul(pool.runOptions(), out.data(), &unused, &unused, 2, 3, 0, 0, 0);
  EXPECT_THAT(out, ::testing::Each(0.0f));
}

// A dense layer Y[frames][out] = X[frames][in] x W[in][out] is the call with the
// weights on the left and the frames as n: the result is already [frames][out].
TEST_P(RuntimeMatmul, DenseLayerNeedsNoTranspose) {
  TestThreadPool pool(GetParam());
  const int frames = 4, in = 3, out = 2;
  const std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // [frames][in]
  const std::vector<float> w = {1, -1, 2, 0, 0, 3};                      // [in][out]
  std::vector<float> y(frames * out, std::numeric_limits<float>::quiet_NaN());
  runtime_matmul(pool.runOptions(), y.data(), w.data(), x.data(), out, frames, in, 0, 0);
  EXPECT_THAT(y, ::testing::ElementsAre(5, 8, 14, 14, 23, 20, 32, 26));
}

INSTANTIATE_TEST_SUITE_P(Threads, RuntimeMatmul, ::testing::Values(1, 4));

TEST(RuntimeMatmulDeathTest, MissingPoolWritesTheCheckLineAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const xla::ExecutableRunOptions noPool;
  // Null operands: the check must come before any of them is touched.
  EXPECT_EXIT(runtime_matmul(&noPool, nullptr, nullptr, nullptr, 4, 4, 4, 0, 0),
              velunor::platform::IsAbortStatus,
              ::testing::Eq("tensorflow/compiler/xla/service/cpu/runtime_matmul.cc:72 Failed "
                            "XLA_LIGHTWEIGHT_QCHECK run_options->intra_op_thread_pool() != "
                            "nullptr\n"));
}

// The GEMM library would run each call on an OpenMP team as large as the machine;
// neither a product split over the pool nor one on the calling thread may add a thread.
TEST(RuntimeMatmulThreads, LargeProductsStartNoThreadBeyondThePool) {
  const int before = velunor::testing::ThreadCountOfProcess();
  const std::int64_t size = 768;
  const std::vector<float> a = RandomFloats(size * size, 3, -1.0f, 1.0f), b = RandomFloats(size * size, 4, -1.0f, 1.0f);
  std::vector<float> c(static_cast<std::size_t>(size * size));
  {
    TestThreadPool pool(4);
    const int withPool = velunor::testing::ThreadCountOfProcess();
    EXPECT_EQ(withPool, before + 4);
    const int peak = PeakThreadsDuring([&] {
      for (int repeat = 0; repeat < 3; ++repeat)
        runtime_matmul(pool.runOptions(), c.data(), a.data(), b.data(), size, size, size, 0, 0);
    });
    EXPECT_EQ(peak, withPool + 1);  // the monitor
    EXPECT_EQ(velunor::testing::WaitForThreadCount(withPool), withPool);
  }
  EXPECT_EQ(velunor::testing::WaitForThreadCount(before), before);

  const int hostSetting = omp_get_max_threads();
  const int peak = PeakThreadsDuring([&] {
    const char n = 'N';
    const float one = 1.0f, zero = 0.0f;
    for (int repeat = 0; repeat < 3; ++repeat)
      xla::ColumnMajorSgemm(&n, &n, &size, &size, &size, &one, a.data(), &size, b.data(), &size,
                            &zero, c.data(), &size);
  });
  EXPECT_EQ(peak, before + 1);
  EXPECT_EQ(velunor::testing::WaitForThreadCount(before), before);
  EXPECT_EQ(omp_get_max_threads(), hostSetting);  // the caller's OpenMP setting is restored
}

TEST(ColumnMajorSgemm, KeepsTheCallersOwnOpenMpSetting) {
  omp_set_num_threads(3);
  const std::int64_t m = 3, n = 2, k = 2, ld = 3, ldb = 2;
  const float a[6] = {1, 2, 3, 4, 5, 6}, b[4] = {1, 0, 0, 1};
  float c[6] = {9, 9, 9, 9, 9, 9};
  const char nt = 'N';
  const float one = 1.0f, zero = 0.0f;
  xla::ColumnMajorSgemm(&nt, &nt, &m, &n, &k, &one, a, &ld, b, &ldb, &zero, c, &ld);
  EXPECT_THAT(c, ::testing::ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(omp_get_max_threads(), 3);
}

TEST(ContractionKernelSwitch, OnlyFalseOrZeroSelectEigensKernel) {
  EXPECT_TRUE(xla::CustomContractionKernelRequested(nullptr));
  EXPECT_TRUE(xla::CustomContractionKernelRequested(""));
  EXPECT_TRUE(xla::CustomContractionKernelRequested("true"));
  EXPECT_TRUE(xla::CustomContractionKernelRequested("FALSE"));
  EXPECT_TRUE(xla::CustomContractionKernelRequested("0 "));
  EXPECT_FALSE(xla::CustomContractionKernelRequested("false"));
  EXPECT_FALSE(xla::CustomContractionKernelRequested("0"));
}

// Guards the second registration of these tests: there the variable says "false"
// and the process must really run Eigen's kernel.
TEST(ContractionKernelSwitch, ProcessFollowsItsEnvironment) {
  const char* value = std::getenv("TENSORFLOW_USE_CUSTOM_CONTRACTION_KERNEL");
  const bool eigenRequested =
      value != nullptr && (std::string(value) == "false" || std::string(value) == "0");
  EXPECT_EQ(xla::UseCustomContractionKernel(), !eigenRequested);
}

}  // namespace
