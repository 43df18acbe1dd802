// The run path from a voice's run operation into its compiled network and back: the
// exact number of floats read and written, overlapping buffers, and the staging input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/guarded_pages.h"
#include "runtime/neural_voice.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

// Floats that end exactly at an inaccessible page: touching one float past the end
// faults.
class GuardedFloats {
 public:
  // The page size request is in bytes; data()[count] is then the first float on the inaccessible
  // page.
  explicit GuardedFloats(std::size_t count) : count_(count), pages_(count * sizeof(float)) {}

  float* data() { return reinterpret_cast<float*>(pages_.data()); }
  std::size_t size() const { return count_; }

 private:
  std::size_t count_;
  platform::GuardedPages pages_;
};

// What a test needs to drive one network without naming it. `run` is called on the voice,
// `stagingInput` and `compiled` are applied to its NeuralNetwork, and `parameterBuffer` is the
// index of the input parameter in that network's buffer_table.
struct RunOperation {
  const char* name;
  bool (NeuralVoice::*run)(const float*, float*);
  std::vector<float> NeuralNetwork::*stagingInput;
  tensorflow::XlaCompiledCpuFunction& (*compiled)(NeuralNetwork&);
  int parameterBuffer;
  std::size_t inputSize, outputSize;
};

// The order counts: the last test compares addresses of entries to tell which networks have
// already had their second run.
const RunOperation kOperations[] = {
    {"FFNN", &NeuralVoice::RunFFNN, &NeuralNetwork::ffnnInput,
     [](NeuralNetwork& n) -> tensorflow::XlaCompiledCpuFunction& { return n.ffnn; }, 5,
     VX_FFNN_INPUT_SIZE, VX_FFNN_OUTPUT_SIZE},
    {"CNN1", &NeuralVoice::RunCNN1, &NeuralNetwork::cnn1Input,
     [](NeuralNetwork& n) -> tensorflow::XlaCompiledCpuFunction& { return n.cnn1; }, 1,
     VX_CNN1_INPUT_SIZE, VX_CNN1_OUTPUT_SIZE},
    {"CNN2", &NeuralVoice::RunCNN2, &NeuralNetwork::cnn2Input,
     [](NeuralNetwork& n) -> tensorflow::XlaCompiledCpuFunction& { return n.cnn2; }, 4,
     VX_CNN2_INPUT_SIZE, VX_CNN2_OUTPUT_SIZE},
    {"DURNN", &NeuralVoice::RunDURNN, &NeuralNetwork::durnnInput,
     [](NeuralNetwork& n) -> tensorflow::XlaCompiledCpuFunction& { return n.durnn; }, 1,
     VX_DURNN_INPUT_SIZE, VX_DURNN_OUTPUT_SIZE},
};

// Gives whole numbers from base to base + 4092, which a float holds exactly for the small bases
// used here. The cycle restarts at index 4093, so neighbouring floats differ and input staged from
// a shifted position shows.
void FillDistinct(float* values, std::size_t count, float base) {
  for (std::size_t i = 0; i < count; ++i) values[i] = base + static_cast<float>(i % 4093);
}

class RunPath : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so no test sees staging inputs left by another.
  NeuralVoice voice{2};
};

TEST_F(RunPath, ReadsExactlyTheInputAndWritesExactlyTheOutput) {
  ASSERT_TRUE(voice.HasParts());
  for (const RunOperation& op : kOperations) {
    SCOPED_TRACE(op.name);
    // A read past the input's end or a write past the output's end faults during the run itself,
    // so the exact sizes need no separate check.
    GuardedFloats input(op.inputSize), output(op.outputSize);
    FillDistinct(input.data(), input.size(), 1.0f);
    // All bits set makes each float a NaN, so that an output element the run leaves out shows in
    // the memcmp with the network's result.
    std::memset(output.data(), 0xFF, output.size() * sizeof(float));
    ASSERT_TRUE((voice.*op.run)(input.data(), output.data()));
    tensorflow::XlaCompiledCpuFunction& compiled = op.compiled(*voice.network);
    const std::vector<float>& staging = voice.network->*op.stagingInput;
    // The staging input holds this run's input, the parameter entry points at it,
    // and the output is what the network left in its output buffer.
    EXPECT_EQ(std::memcmp(staging.data(), input.data(), op.inputSize * sizeof(float)), 0);
    EXPECT_EQ(compiled.buffer_table()[op.parameterBuffer], staging.data());
    EXPECT_EQ(std::memcmp(output.data(), compiled.result_data(0), op.outputSize * sizeof(float)), 0);
  }
}

TEST_F(RunPath, StagesTheWholeInputBeforeWritingAnOverlappingOutput) {
  ASSERT_TRUE(voice.HasParts());
  for (const RunOperation& op : kOperations) {
    SCOPED_TRACE(op.name);
    // One buffer serves as input and output; it must be big enough for both.
    std::vector<float> shared(std::max(op.inputSize, op.outputSize));
    FillDistinct(shared.data(), shared.size(), 3.0f);
    // Copied before the run, which overwrites the start of `shared`.
    const std::vector<float> original = shared;
    ASSERT_TRUE((voice.*op.run)(shared.data(), shared.data()));
    const std::vector<float>& staging = voice.network->*op.stagingInput;
    // If output were written before staging was complete, part of the staging input would hold
    // output values here.
    EXPECT_TRUE(std::equal(staging.begin(), staging.end(), original.begin()));
    const float* written = static_cast<const float*>(op.compiled(*voice.network).result_data(0));
    // Only the first outputSize floats are output; where the input is longer, the rest of the
    // buffer is not compared.
    EXPECT_TRUE(std::equal(shared.begin(), shared.begin() + op.outputSize, written));
  }
}

TEST_F(RunPath, RunsOfOneNetworkLeaveTheOtherNetworksAlone) {
  ASSERT_TRUE(voice.HasParts());
  for (const RunOperation& op : kOperations) {
    // The first pass leaves 2.0 in each staging input, a known state against which the 9.0 runs
    // below can be told apart.
    std::vector<float> input(op.inputSize, 2.0f), output(op.outputSize);
    ASSERT_TRUE((voice.*op.run)(input.data(), output.data()));
  }
  for (const RunOperation& op : kOperations) {
    SCOPED_TRACE(op.name);
    std::vector<float> input(op.inputSize, 9.0f), output(op.outputSize);
    ASSERT_TRUE((voice.*op.run)(input.data(), output.data()));
    for (const RunOperation& other : kOperations) {
      if (&other == &op) continue;
      const std::vector<float>& staging = voice.network->*other.stagingInput;
      // Entries before `op` have already run with 9.0, later ones still hold 2.0. While `op` is
      // CNN2, FFNN and CNN1 must show 9.0 and DURNN 2.0.
      const float expected = &other < &op ? 9.0f : 2.0f;
      EXPECT_TRUE(std::all_of(staging.begin(), staging.end(), [&](float v) { return v == expected; }))
          << other.name << "'s staging input changed";
      EXPECT_EQ(other.compiled(*voice.network).buffer_table()[other.parameterBuffer], staging.data());
    }
  }
}

}  // namespace
}  // namespace velunor
