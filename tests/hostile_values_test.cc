// Input no host should send, and a floating-point environment some hosts set: NaN,
// infinities, subnormals and huge values through all four networks, and a host thread
// that flushes subnormals to zero. No run may fail, every output keeps its network's
// bounds, and flushing changes no bit.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "testing/support/exported_networks.h"
#include "testing/support/float_comparisons.h"
#include "testing/support/float_environment.h"
#include "testing/support/hostile_inputs.h"
#include "testing/support/output_bounds.h"
#include "testing/support/test_inputs.h"
#include "testing/support/test_voice.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using testing::ExportedNetwork;

struct BoundedNetwork {
  const ExportedNetwork* network;
  std::function<::testing::AssertionResult(const std::vector<float>&)> inBounds;
};

const BoundedNetwork kBoundedNetworks[] = {
    {&testing::kFfnnExport, testing::FfnnOutputInBounds},
    {&testing::kCnn1Export, testing::Cnn1OutputInBounds},
    {&testing::kCnn2Export,
     [](const std::vector<float>& output) { return testing::Cnn2OutputInBounds(output, EmbeddedWeightImage()); }},
    {&testing::kDurnnExport, testing::DurnnOutputAboveFloors},
};

constexpr int kThreads = 3;

TEST(HostileValues, KeepEveryNetworkWithinItsBoundsAndLeaveNoTrace) {
  testing::TestVoice voice(kThreads);
  for (const BoundedNetwork& bounded : kBoundedNetworks) {
    const ExportedNetwork& network = *bounded.network;
    const std::vector<float> plain = testing::PseudoRandomInput(network.inputFloats, 70);
    const std::vector<float> before = voice.Run(network.run, plain, network.outputFloats);
    ASSERT_EQ(before.size(), network.outputFloats) << network.name;
    ASSERT_TRUE(bounded.inBounds(before)) << network.name << ", plain input";
    for (std::size_t k = 0; k < testing::kHostileInputCount; ++k) {
      const testing::HostileInput& kind = testing::kHostileInputs[k];
      const std::vector<float> output =
          voice.Run(network.run, testing::MakeHostileInput(kind, network.inputFloats, 71), network.outputFloats);
      ASSERT_EQ(output.size(), network.outputFloats) << network.name << ", " << kind.name;
      EXPECT_TRUE(bounded.inBounds(output)) << network.name << ", " << kind.name;
    }
    // Nothing of those runs reaches the next one.
    const std::vector<float> after = voice.Run(network.run, plain, network.outputFloats);
    ASSERT_EQ(after.size(), network.outputFloats) << network.name;
    EXPECT_TRUE(testing::SameBits(after.data(), before.data(), network.outputFloats, network.outputChannels))
        << network.name;
  }
}

// Runs `body` on a host thread of its own, so that the floating-point environment it
// sets does not outlive it.
void OnHostThread(const std::function<void()>& body) { std::thread(body).join(); }

std::vector<float> RunOnFreshVoice(const ExportedNetwork& network, const std::vector<float>& input) {
  testing::TestVoice voice(kThreads);
  return voice.Run(network.run, input, network.outputFloats);
}

// A host that sets flush-to-zero and denormals-are-zero, either before creating the
// voice (its workers inherit the setting) or only on the thread that calls the run.
TEST(HostileValues, FlushingSubnormalsToZeroChangesNoOutputBit) {
  struct Input {
    const char* name;
    std::vector<float> (*make)(std::size_t floats);
  };
  const Input inputs[] = {
      {"noise", [](std::size_t floats) { return testing::PseudoRandomInput(floats, 72); }},
      {"subnormal noise", [](std::size_t floats) { return testing::SubnormalInput(floats, 72); }},
      {testing::kSpecialsInNoise.name,
       [](std::size_t floats) { return testing::MakeHostileInput(testing::kSpecialsInNoise, floats, 72); }},
  };
  for (const ExportedNetwork* network : testing::kExportedNetworks) {
    for (const Input& kind : inputs) {
      SCOPED_TRACE(::testing::Message() << network->name << ", " << kind.name);
      const std::vector<float> input = kind.make(network->inputFloats);
      const std::vector<float> expected = RunOnFreshVoice(*network, input);
      std::vector<float> wholeVoice, callerOnly;
      bool flushed[2] = {};
      OnHostThread([&] {
        testing::FlushDenormalsToZero flush;
        flushed[0] = testing::SubnormalsAreFlushed();
        wholeVoice = RunOnFreshVoice(*network, input);
      });
      {
        testing::TestVoice voice(kThreads);
        OnHostThread([&] {
          testing::FlushDenormalsToZero flush;
          flushed[1] = testing::SubnormalsAreFlushed();
          callerOnly = voice.Run(network->run, input, network->outputFloats);
        });
      }
      ASSERT_TRUE(flushed[0] && flushed[1]);
      ASSERT_EQ(expected.size(), network->outputFloats);
      ASSERT_EQ(wholeVoice.size(), network->outputFloats);
      ASSERT_EQ(callerOnly.size(), network->outputFloats);
      EXPECT_TRUE(testing::SameBits(wholeVoice.data(), expected.data(), network->outputFloats,
                                    network->outputChannels))
          << "flushing before the voice was created";
      EXPECT_TRUE(testing::SameBits(callerOnly.data(), expected.data(), network->outputFloats,
                                    network->outputChannels))
          << "flushing on the calling thread only";
    }
  }
}

}  // namespace
}  // namespace velunor
