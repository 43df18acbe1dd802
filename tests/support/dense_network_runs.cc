/*
 * Runs two networks' entry functions on buffer tables that the caller keeps, so a table can be
 * reused or inspected after a run. EvaluateFfnn and EvaluateDurnn pass their own roles and output
 * length to one shared Evaluate, which copies the input in and the result out. The other helpers
 * make random inputs and compare results, either bit for bit or within a bound scaled to each
 * channel.
 */
#include "support/dense_network_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "graphs/buffer_roles.h"
#include "graphs/durnn_plan.h"
#include "graphs/entry_functions.h"
#include "graphs/ffnn_plan.h"

namespace velunor::testing {
namespace {

constexpr std::size_t kResultTupleBytes = sizeof(void*);

std::vector<float> Evaluate(void (*evaluate)(const unsigned char*, const xla::ExecutableRunOptions*,
                                             void**),
                            const BufferRoles& roles, std::size_t outputFloats,
                            const unsigned char* imageBase, const std::vector<float>& input,
                            TestBufferTable& buffers, const xla::ExecutableRunOptions* options) {
  // The length comes from the input vector, so the input must not be larger than the parameter
  // buffer.
  std::memcpy(buffers.at<float>(roles.parameter), input.data(), input.size() * sizeof(float));
  evaluate(imageBase, options, buffers.table());
  const float* output = buffers.at<float>(roles.output);
  // The entry function must leave the output's address in the result tuple. A mismatch fails the
  // test but does not stop it, and the output is still returned.
  EXPECT_EQ(buffers.at<void*>(roles.resultTuple)[0], output);
  return std::vector<float>(output, output + outputFloats);
}

}  // namespace

TestBufferTable FfnnBufferTable() {
  return TestBufferTable(8, {{kFfnnBuffers.parameter, ffnn_plan::kInputBytes},
                             {kFfnnBuffers.output, ffnn_plan::kOutputBytes},
                             {kFfnnBuffers.resultTuple, kResultTupleBytes},
                             {kFfnnBuffers.scratch, ffnn_plan::kScratchBytes}});
}

TestBufferTable DurnnBufferTable() {
  return TestBufferTable(7, {{kDurnnBuffers.parameter, durnn_plan::kInputBytes},
                             {kDurnnBuffers.output, durnn_plan::kOutputBytes},
                             {kDurnnBuffers.resultTuple, kResultTupleBytes},
                             {kDurnnBuffers.scratch, durnn_plan::kScratchBytes}});
}

std::vector<float> EvaluateFfnn(const unsigned char* imageBase, const std::vector<float>& input,
                                TestBufferTable& buffers, const xla::ExecutableRunOptions* options) {
  return Evaluate(ffnnEvaluate, kFfnnBuffers, ffnn_plan::kOutputBytes / sizeof(float), imageBase,
                  input, buffers, options);
}

std::vector<float> EvaluateDurnn(const unsigned char* imageBase, const std::vector<float>& input,
                                 TestBufferTable& buffers, const xla::ExecutableRunOptions* options) {
  return Evaluate(durnnEvaluate, kDurnnBuffers, durnn_plan::kOutputBytes / sizeof(float), imageBase,
                  input, buffers, options);
}

// The offset counts bytes and the count floats: offset 16 skips four floats. Copying bytes also
// allows an offset that is not aligned for float.
std::vector<float> FloatsIn(const void* buffer, std::size_t byteOffset, std::size_t count) {
  std::vector<float> values(count);
  std::memcpy(values.data(), static_cast<const unsigned char*>(buffer) + byteOffset, count * sizeof(float));
  return values;
}

// A seed repeats its values with one standard library, but another may differ: the standard fixes
// the output of mt19937, not that of the distribution.
std::vector<float> RandomFloats(std::size_t count, std::uint32_t seed, float low, float high) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> distribution(low, high);
  std::vector<float> values(count);
  for (float& value : values) value = distribution(engine);
  return values;
}

std::ptrdiff_t FirstBitDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // Different lengths report index 0, just like a difference in the first element.
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Frame 2 with 5 channels covers elements 10 to 14. Sizes are not checked, so both vectors must
// reach the end of that row.
bool SameRow(const std::vector<float>& a, const std::vector<float>& b, int frame, int channels) {
  return std::memcmp(a.data() + frame * channels, b.data() + frame * channels,
                     channels * sizeof(float)) == 0;
}

void ExpectNearReference(const std::vector<float>& actual, const std::vector<float>& expected,
                         int channels, double relative) {
  ASSERT_EQ(actual.size(), expected.size());
  ASSERT_EQ(expected.size() % channels, 0u);
  const std::size_t frames = expected.size() / channels;
  std::vector<double> typical(channels, 0.0);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    typical[i % channels] += static_cast<double>(expected[i]) * expected[i];
  }
  // The root mean square of each channel over the frames. It keeps the bound from vanishing where
  // an expected value is near zero: for a channel holding 3 and 4 it is about 3.54, so the bound
  // at 3 is relative * 6.54.
  for (double& value : typical) value = std::sqrt(value / static_cast<double>(frames));
  std::size_t failures = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const double bound = relative * (std::fabs(expected[i]) + typical[i % channels]);
    // The negated <= also catches a NaN, which a plain > would let pass. Each failure is counted,
    // but only the first five are printed.
    if (!(std::fabs(static_cast<double>(actual[i]) - expected[i]) <= bound) && ++failures <= 5) {
      ADD_FAILURE() << "element " << i << ": " << actual[i] << " against " << expected[i]
                    << " (bound " << bound << ")";
    }
  }
  EXPECT_EQ(failures, 0u);
}

// hardware_concurrency may return 0 when the count is unknown; the result is then 1.
int AllCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace velunor::testing
