// Memory running out at every allocation of Initialize: the export returns 0, throws
// nothing, writes no record, leaks nothing and leaves no thread; the next Initialize
// works. Runs in its own binary because it replaces the global operator new.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "counting_allocator.h"
#include "runtime/neural_voice.h"
#include "testing/support/child_process.h"
#include "testing/support/process_threads.h"
#include "xla/dnnl_gemm.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

using testing::RunInChild;
using testing::WaitForThreadCount;

constexpr int kThreads = 3;
constexpr unsigned char kMarker = 0x6B;
// A child's status when Initialize made fewer allocations than the one set to fail.
constexpr int kNoSuchAllocation = 99;

// A fresh process (no voice made yet) initializes a voice with allocation
// `failing` failing, then a second voice with none failing, and finalizes it. Returns
// 0 when every check holds, kNoSuchAllocation when allocation `failing` never came,
// else the number of the failed check. The GEMM library's kernels, which it generates
// once per process and keeps (thousands of allocations of its own), are made before
// counting starts.
int InitializeWithFailure(long failing) {
  if (!xla::PrimeGemm()) return 9;
  const long liveBefore = allocation::LiveAllocations();
  unsigned char record[VX_HANDLE_RECORD_SIZE + 4];
  std::memset(record, kMarker, sizeof record);
  int result = -1;
  allocation::Arm(failing);
  try {
    result = Initialize(kThreads, record);
  } catch (...) {
    allocation::Disarm();
    return 1;
  }
  const long allocations = allocation::Disarm();
  if (failing >= allocations) return kNoSuchAllocation;
  if (failing >= 0) {
    if (result != 0) return 2;
    for (unsigned char byte : record) {
      if (byte != kMarker) return 3;
    }
    if (WaitForThreadCount(1) != 1) return 4;
    if (Initialize(kThreads, record) != 1) return 5;
  } else if (result != 1) {
    return 6;
  }
  void* voice = nullptr;
  if (ReadHandleRecord(record, &voice) != 1) return 7;
  Finalize(voice);
  if (WaitForThreadCount(1) != 1) return 8;
  // A voice, once finalized, leaves nothing on the heap, not even on its first use.
  if (allocation::LiveAllocations() != liveBefore) return 10;
  return 0;
}

TEST(AllocationFailure, EveryFailingAllocationOfInitializeGivesZeroAndLeavesNothingBehind) {
  const auto reference = RunInChild([] { return InitializeWithFailure(-1); }, 60);
  ASSERT_TRUE(reference.exited && reference.code == 0) << "check " << reference.code;
  // Fail each allocation in turn, until Initialize makes no allocation of that number.
  constexpr long kMostAllocations = 100000;
  long failing = 0;
  for (; failing < kMostAllocations; ++failing) {
    const auto outcome = RunInChild([failing] { return InitializeWithFailure(failing); }, 60);
    ASSERT_FALSE(outcome.timedOut) << "allocation " << failing << ": hung";
    if (outcome.exited && outcome.code == kNoSuchAllocation) break;
    ASSERT_TRUE(outcome.exited && outcome.code == 0)
        << "allocation " << failing << ": check " << outcome.code << " (10: a leak)";
  }
  EXPECT_GT(failing, 20) << "allocations of Initialize";
  EXPECT_LT(failing, kMostAllocations);
}

TEST(AllocationFailure, RefusedThreadCountAllocatesNothing) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  allocation::Arm(-1);
  EXPECT_EQ(Initialize(0, record), 0);
  EXPECT_EQ(Initialize(-2, record), 0);
  EXPECT_EQ(allocation::Disarm(), 0);
}

TEST(AllocationFailure, CompiledNetworkReleasesItsTableWhenTheBlockCannotBeHad) {
  // Construction makes two allocations: the buffer table, then the aligned block.
  allocation::Arm(-1);
  { VX_DURNN_vx_Qm7RkPaWdL2nHyce counted(CompiledNetworkMode::kParametersResultsAndTemporaries); }
  ASSERT_EQ(allocation::Disarm(), 2);
  for (long failing : {0, 1}) {
    const long liveBefore = allocation::LiveAllocations();
    allocation::Arm(failing);
    EXPECT_THROW(VX_DURNN_vx_Qm7RkPaWdL2nHyce(CompiledNetworkMode::kParametersResultsAndTemporaries),
                 std::bad_alloc)
        << "allocation " << failing;
    allocation::Disarm();
    EXPECT_EQ(allocation::LiveAllocations(), liveBefore) << "allocation " << failing;
  }
}

TEST(AllocationFailure, FinalizeDestroysTheNetworkSetInReverseOrderThenThePool) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  ASSERT_EQ(Initialize(2, record), 1);
  void* handle = nullptr;
  ASSERT_EQ(ReadHandleRecord(record, &handle), 1);
  auto* voice = static_cast<NeuralVoice*>(handle);
  NeuralNetwork& set = *voice->network;
  const void* expectedOrder[] = {
      set.durnnInput.data(), set.durnn.buffer_block(), set.durnn.buffer_table(),
      set.cnn2Input.data(),  set.cnn2.buffer_block(),  set.cnn2.buffer_table(),
      set.cnn1Input.data(),  set.cnn1.buffer_block(),  set.cnn1.buffer_table(),
      set.ffnnInput.data(),  set.ffnn.buffer_block(),  set.ffnn.buffer_table(),
      voice->network,        voice->threadPool,        voice,
  };
  std::vector<const void*> log(4096);
  allocation::StartLoggingReleases(log.data(), log.size());
  Finalize(handle);
  const std::size_t released = allocation::StopLoggingReleases();
  ASSERT_LE(released, log.size());
  log.resize(released);
  std::size_t previous = 0;
  for (std::size_t i = 0; i < std::size(expectedOrder); ++i) {
    const auto found = std::find(log.begin(), log.end(), expectedOrder[i]);
    ASSERT_NE(found, log.end()) << "release " << i << " missing";
    const std::size_t position = static_cast<std::size_t>(found - log.begin());
    if (i > 0) {
      EXPECT_GT(position, previous) << "release " << i << " out of order";
    }
    previous = position;
  }
  EXPECT_EQ(log.front(), expectedOrder[0]);
}

}  // namespace
}  // namespace velunor
