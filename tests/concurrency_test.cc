// Calls that overlap, as hosts make them: the four networks of one voice at once,
// voices of different sizes each driven by a thread of its own, and voices created
// and destroyed by eight threads at once. Every output must be, to the bit, what the
// same network gives on the same input run alone on a voice with as many threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/support/exported_networks.h"
#include "testing/support/float_comparisons.h"
#include "testing/support/host_threads.h"
#include "testing/support/process_threads.h"
#include "testing/support/test_inputs.h"
#include "testing/support/test_voice.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

using testing::ExportedNetwork;
using testing::kExportedNetworks;

std::vector<float> InputOf(const ExportedNetwork& network, std::uint32_t seed) {
  return testing::PseudoRandomInput(network.inputFloats, seed);
}

// Outputs of runs made alone, one at a time, each on a fresh voice: what every
// overlapping run is held to.
class AloneOutputs {
 public:
  const std::vector<float>& Of(const ExportedNetwork& network, int threads, std::uint32_t seed) {
    const auto key = std::make_tuple(&network, threads, seed);
    auto found = outputs_.find(key);
    if (found == outputs_.end()) {
      testing::TestVoice voice(threads);
      found = outputs_.emplace(key, voice.Run(network.run, InputOf(network, seed), network.outputFloats)).first;
    }
    return found->second;
  }

 private:
  std::map<std::tuple<const ExportedNetwork*, int, std::uint32_t>, std::vector<float>> outputs_;
};

// One run made while others were in flight, checked afterwards on the test's thread.
struct OverlappedRun {
  OverlappedRun(const ExportedNetwork* network, int threads, std::uint32_t seed)
      : network(network), threads(threads), seed(seed) {}

  const ExportedNetwork* network;
  int threads;
  std::uint32_t seed;
  int result = 0;
  std::vector<float> output;

  void Make(void* voice) {
    const std::vector<float> input = InputOf(*network, seed);
    output.assign(network->outputFloats, 0.0f);
    result = network->run(voice, input.data(), output.data());
  }
};

void ExpectSameAsAlone(const std::vector<OverlappedRun>& runs, AloneOutputs& alone) {
  for (const OverlappedRun& run : runs) {
    SCOPED_TRACE(::testing::Message() << run.network->name << " on " << run.threads
                                      << " threads, input " << run.seed);
    ASSERT_EQ(run.result, 1);
    EXPECT_TRUE(testing::SameBits(run.output.data(), alone.Of(*run.network, run.threads, run.seed).data(),
                                  run.network->outputFloats, run.network->outputChannels));
  }
}

// A voice created through the exports on the calling thread; null when it fails.
void* InitializeVoice(int threads) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  void* voice = nullptr;
  if (Initialize(threads, record) != 1 || ReadHandleRecord(record, &voice) != 1) return nullptr;
  return voice;
}

// What the other tests rely on: at a fixed thread count a network gives the same bits
// on every run, on one voice and on another.
TEST(Concurrency, RunsRepeatBitForBitAtAFixedThreadCount) {
  for (int threads : {1, 4}) {
    testing::TestVoice first(threads), second(threads);
    for (const ExportedNetwork* network : kExportedNetworks) {
      SCOPED_TRACE(::testing::Message() << network->name << " on " << threads << " threads");
      const std::vector<float> input = InputOf(*network, 11);
      const std::vector<float> once = first.Run(network->run, input, network->outputFloats);
      const std::vector<float> again = first.Run(network->run, input, network->outputFloats);
      const std::vector<float> elsewhere = second.Run(network->run, input, network->outputFloats);
      EXPECT_TRUE(testing::SameBits(again.data(), once.data(), network->outputFloats, network->outputChannels));
      EXPECT_TRUE(testing::SameBits(elsewhere.data(), once.data(), network->outputFloats, network->outputChannels));
    }
  }
}

// Four host threads share one voice's pool, one network each. The runs of each
// network, two alternating inputs, are counted so that all four stay busy for about
// as long as each other.
TEST(Concurrency, FourNetworksOfOneVoiceRunAtOnce) {
  constexpr int kThreads = 4;
  const int runsOf[] = {8, 3, 2, 40};  // FFNN, CNN1, CNN2, DURNN
  void* voice = InitializeVoice(kThreads);
  ASSERT_NE(voice, nullptr);
  std::vector<std::vector<OverlappedRun>> runs(4);
  for (int n = 0; n < 4; ++n) {
    for (int r = 0; r < runsOf[n]; ++r) {
      runs[n].emplace_back(kExportedNetworks[n], kThreads, 20 + r % 2);
    }
  }
  testing::RunOnHostThreadsAtOnce(4, [&](int n) {
    for (OverlappedRun& run : runs[n]) run.Make(voice);
  });
  Finalize(voice);
  AloneOutputs alone;
  for (const std::vector<OverlappedRun>& ofNetwork : runs) ExpectSameAsAlone(ofNetwork, alone);
}

// Voices of 1, 2, 3 and 4 workers, each created, run and destroyed by a host thread of
// its own; each host runs the four networks starting at a different one.
TEST(Concurrency, VoicesOfDifferentSizesRunEachOnItsOwnThread) {
  const int threadsOf[] = {1, 2, 3, 4};
  constexpr int kHosts = 4;
  std::vector<std::vector<OverlappedRun>> runs(kHosts);
  for (int h = 0; h < kHosts; ++h) {
    for (int i = 0; i < 4; ++i) {
      const int n = (h + i) % 4;
      runs[h].emplace_back(kExportedNetworks[n], threadsOf[h], 30 + n);
    }
  }
  bool created[kHosts] = {};
  testing::RunOnHostThreadsAtOnce(kHosts, [&](int h) {
    void* voice = InitializeVoice(threadsOf[h]);
    created[h] = voice != nullptr;
    if (voice == nullptr) return;
    for (OverlappedRun& run : runs[h]) run.Make(voice);
    Finalize(voice);
  });
  AloneOutputs alone;
  for (int h = 0; h < kHosts; ++h) {
    ASSERT_TRUE(created[h]) << "voice of " << threadsOf[h] << " threads";
    ExpectSameAsAlone(runs[h], alone);
  }
}

// Eight host threads each create a voice, run a dense network on it and destroy it,
// six times over with 1 to 3 workers. The first voices race to build the process's
// shared network descriptors: nothing else in this test runs before them.
TEST(Concurrency, EightThreadsCreateAndDestroyVoicesAtOnce) {
  constexpr int kHosts = 8;
  constexpr int kCycles = 6;
  const int baseline = testing::ThreadCountOfProcess();
  std::vector<std::vector<OverlappedRun>> runs(kHosts);
  for (int h = 0; h < kHosts; ++h) {
    for (int c = 0; c < kCycles; ++c) {
      const ExportedNetwork* network = (h + c) % 2 == 0 ? &testing::kDurnnExport : &testing::kFfnnExport;
      runs[h].emplace_back(network, 1 + (h + c) % 3, 40 + h % 2);
    }
  }
  testing::RunOnHostThreadsAtOnce(kHosts, [&](int h) {
    for (OverlappedRun& run : runs[h]) {
      void* voice = InitializeVoice(run.threads);
      if (voice == nullptr) return;  // the run's result stays 0
      run.Make(voice);
      Finalize(voice);
    }
  });
  EXPECT_EQ(testing::WaitForThreadCount(baseline), baseline);
  AloneOutputs alone;
  for (const std::vector<OverlappedRun>& ofHost : runs) ExpectSameAsAlone(ofHost, alone);
}

}  // namespace
}  // namespace velunor
