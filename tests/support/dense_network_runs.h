// Running FFNN and DURNN in the tests: their buffer tables as the compiled networks
// have them, a direct evaluation on a given image, inputs, and the comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/xla/executable_run_options.h"
#include "support/test_buffer_table.h"

namespace velunor::testing {

TestBufferTable FfnnBufferTable();
TestBufferTable DurnnBufferTable();

// Copies the input into the parameter buffer, calls ffnnEvaluate / durnnEvaluate and
// returns the output buffer's contents; checks that the result tuple names it.
std::vector<float> EvaluateFfnn(const unsigned char* imageBase, const std::vector<float>& input,
                                TestBufferTable& buffers, const xla::ExecutableRunOptions* options);
std::vector<float> EvaluateDurnn(const unsigned char* imageBase, const std::vector<float>& input,
                                 TestBufferTable& buffers, const xla::ExecutableRunOptions* options);

// count floats from a buffer, starting byteOffset bytes into it.
std::vector<float> FloatsIn(const void* buffer, std::size_t byteOffset, std::size_t count);

// Deterministic values uniform in [low, high).
std::vector<float> RandomFloats(std::size_t count, std::uint32_t seed, float low, float high);

// Index of the first element whose bits differ, or -1.
std::ptrdiff_t FirstBitDifference(const std::vector<float>& a, const std::vector<float>& b);

// Whether rows [frame] of two [frames][channels] tensors are identical to the bit.
bool SameRow(const std::vector<float>& a, const std::vector<float>& b, int frame, int channels);

// Expects every element of a [frames][channels] tensor within
// relative·(|expected| + typical) of expected, typical being the root mean square of
// the expected values of the element's channel (of the whole tensor when channels is
// 1): a float32 sum is off by a few units of its terms' magnitude, which follows the
// scale of the channel more than the element.
void ExpectNearReference(const std::vector<float>& actual, const std::vector<float>& expected,
                         int channels, double relative);

// The number of cores: the thread count of the "all cores" runs.
int AllCores();

}  // namespace velunor::testing
