// The voice and its thread pool: exactly the requested workers, one device shared by
// its four compiled networks, a voice without parts when a part cannot be built, and
// no hang when the process cannot create the threads asked for.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/thread_limit.h"
#include "runtime/neural_voice.h"
#include "testing/support/child_process.h"
#include "testing/support/process_threads.h"
#include "testing/support/sanitizers.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

using platform::LimitThreadsTo;
using platform::ThreadLimitUnavailableReason;
using testing::RunInChild;
using testing::ThreadCountOfProcess;
using testing::WaitForThreadCount;

std::vector<const tensorflow::XlaCompiledCpuFunction*> CompiledNetworksOf(const NeuralVoice& voice) {
  return {&voice.network->ffnn, &voice.network->cnn1, &voice.network->cnn2, &voice.network->durnn};
}

TEST(NeuralVoice, HasExactlyTheRequestedWorkersWhileItLives) {
  for (int threads : {1, 8}) {
    const int baseline = ThreadCountOfProcess();
    auto voice = std::make_unique<NeuralVoice>(threads);
    ASSERT_TRUE(voice->HasParts());
    EXPECT_EQ(voice->threadPool->pool.NumThreads(), threads);
    EXPECT_EQ(voice->threadPool->device.numThreads(), threads);
    EXPECT_EQ(ThreadCountOfProcess(), baseline + threads);
    voice.reset();
    EXPECT_EQ(WaitForThreadCount(baseline), baseline) << threads << " workers";
  }
}

TEST(NeuralVoice, HandsItsOwnDeviceToAllFourCompiledNetworks) {
  NeuralVoice first(2), second(2);
  ASSERT_TRUE(first.HasParts() && second.HasParts());
  EXPECT_NE(&first.threadPool->device, &second.threadPool->device);
  for (const NeuralVoice* voice : {&first, &second}) {
    for (const auto* compiled : CompiledNetworksOf(*voice)) {
      EXPECT_EQ(compiled->run_options().intra_op_thread_pool(), &voice->threadPool->device);
    }
  }
}

TEST(NeuralVoice, WithoutPartsRunsNothingAndTouchesNoBuffer) {
  for (int threads : {0, -3}) {
    NeuralVoice voice(threads);
    EXPECT_EQ(voice.threadPool, nullptr);
    EXPECT_EQ(voice.network, nullptr);
    EXPECT_FALSE(voice.HasParts());
    std::vector<float> input(VX_CNN1_INPUT_SIZE, 1.0f), output(VX_CNN2_OUTPUT_SIZE, 7.0f);
    EXPECT_FALSE(voice.RunFFNN(input.data(), output.data()));
    EXPECT_FALSE(voice.RunCNN1(input.data(), output.data()));
    EXPECT_FALSE(voice.RunCNN2(input.data(), output.data()));
    EXPECT_FALSE(voice.RunDURNN(input.data(), output.data()));
    for (float value : output) ASSERT_EQ(value, 7.0f);
  }
}

TEST(NeuralNetwork, StartsWithZeroStagingInputsOfTheNetworksInputSizes) {
  NeuralVoice voice(1);
  ASSERT_TRUE(voice.HasParts());
  const NeuralNetwork& set = *voice.network;
  struct Case {
    const std::vector<float>* input;
    std::size_t inputSize;
    std::uint64_t outputSize, expectedOutputSize;
  };
  const Case cases[] = {
      {&set.ffnnInput, 38600, set.ffnnOutputSize, 51200},
      {&set.cnn1Input, 1033000, set.cnn1OutputSize, 3000},
      {&set.cnn2Input, 828800, set.cnn2OutputSize, 56800},
      {&set.durnnInput, 39300, set.durnnOutputSize, 600},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.input->size(), c.inputSize);
    for (float value : *c.input) ASSERT_EQ(value, 0.0f);
    EXPECT_EQ(c.outputSize, c.expectedOutputSize);
  }
}

// ---- A process that cannot create every thread asked for ----------------------------

constexpr int kLimitUnavailable = 77;

TEST(ThreadLimit, EigensOwnPoolCrashesOrHangsWhenAWorkerCannotStartAfterOthersDid) {
  // Why the voice does not use Eigen's standard thread environment: the pool's
  // constructor throws while started workers still run on its members; the members
  // are destroyed under them (a crash) and then joined, never told to stop (a hang).
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers report the pool's use after free and end the child";
  if (ThreadLimitUnavailableReason() != nullptr) GTEST_SKIP() << ThreadLimitUnavailableReason();
  const auto outcome = RunInChild(
      [] {
        if (!LimitThreadsTo(3)) return kLimitUnavailable;
        try {
          Eigen::ThreadPool pool(8);
        } catch (const std::system_error&) {
          return 40;
        }
        return 41;
      },
      3);
  if (outcome.exited && outcome.code == kLimitUnavailable) GTEST_SKIP() << "cannot limit threads here";
  EXPECT_FALSE(outcome.exited) << "the pool reported the failure with code " << outcome.code;
  EXPECT_TRUE(outcome.timedOut || outcome.signal == SIGSEGV || outcome.signal == SIGABRT)
      << "signal " << outcome.signal;
}

TEST(ThreadLimit, InitializeReturnsZeroAndLeavesNoThreadWhenWorkersCannotStart) {
  if (ThreadLimitUnavailableReason() != nullptr) GTEST_SKIP() << ThreadLimitUnavailableReason();
  for (int headroom : {0, 1, 3}) {
    const auto outcome = RunInChild(
        [headroom] {
          if (!LimitThreadsTo(headroom)) return kLimitUnavailable;
          unsigned char record[VX_HANDLE_RECORD_SIZE];
          std::memset(record, 0x5C, sizeof record);
          if (Initialize(headroom + 4, record) != 0) return 1;
          for (unsigned char byte : record) {
            if (byte != 0x5C) return 2;
          }
          if (WaitForThreadCount(1) != 1) return 3;
          if (headroom == 0) return 0;
          // What the process can provide still works.
          if (Initialize(headroom, record) != 1) return 4;
          void* voice = nullptr;
          if (ReadHandleRecord(record, &voice) != 1) return 5;
          if (ThreadCountOfProcess() != 1 + headroom) return 6;
          Finalize(voice);
          return WaitForThreadCount(1) == 1 ? 0 : 7;
        },
        20);
    if (outcome.exited && outcome.code == kLimitUnavailable) GTEST_SKIP() << "cannot limit threads here";
    EXPECT_FALSE(outcome.timedOut) << "headroom " << headroom << ": Initialize hung";
    EXPECT_TRUE(outcome.exited && outcome.code == 0)
        << "headroom " << headroom << ": failed check " << outcome.code;
  }
}

// Many voices refused under a limit of a few threads: each start-up begins several
// workers and then meets a thread that cannot be created. A worker that had reached
// the pool's loop when the start-up gave up could miss the wake-up meant to make it
// leave, and the voice's destruction would join it for ever.
TEST(ThreadLimit, ThousandsOfInitializeCallsUnderALowLimitAllReturnZero) {
  if (ThreadLimitUnavailableReason() != nullptr) GTEST_SKIP() << ThreadLimitUnavailableReason();
  constexpr int kHeadroom = 5;
  struct Case {
    int workers, calls;
  };
  // ThreadSanitizer makes every start-up some twenty times slower.
  const int calls = testing::kThreadSanitizer ? 200 : 2000;
  for (const Case c : {Case{8, calls}, Case{64, calls}}) {
    const auto outcome = RunInChild(
        [c] {
          if (!LimitThreadsTo(kHeadroom)) return kLimitUnavailable;
          unsigned char record[VX_HANDLE_RECORD_SIZE];
          for (int call = 0; call < c.calls; ++call) {
            if (Initialize(c.workers, record) != 0) return 1;
          }
          return WaitForThreadCount(1) == 1 ? 0 : 2;
        },
        60);
    if (outcome.exited && outcome.code == kLimitUnavailable) GTEST_SKIP() << "cannot limit threads here";
    EXPECT_FALSE(outcome.timedOut) << c.workers << " workers: an Initialize call hung";
    EXPECT_TRUE(outcome.exited && outcome.code == 0)
        << c.workers << " workers: failed check " << outcome.code << ", signal " << outcome.signal;
  }
}

}  // namespace
}  // namespace velunor
