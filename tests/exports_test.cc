// The six exported functions as a host sees them: records, handles, null handles,
// refused thread counts, and no exception ever crossing the boundary.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "exports/export_boundary.h"
#include "platform/loadable_library.h"
#include "runtime/neural_voice.h"
#include "testing/support/child_process.h"
#include "testing/support/exported_networks.h"
#include "testing/support/process_threads.h"
#include "testing/support/sanitizers.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

using testing::ThreadCountOfProcess;
using testing::WaitForThreadCount;

// A nonzero filler byte: a buffer that still holds it everywhere was not written, while zeroed
// memory would hide a stray write of zeros.
constexpr unsigned char kMarker = 0xC3;

using testing::ExportedNetwork;
using testing::kExportedNetworks;

// Returns the voice named by the record, or null both when Initialize refuses and when the record
// cannot be read back. The caller owns the voice and must pass it to Finalize. Taking the array by
// reference fixes its size, so the eight spare bytes behind the record are there in each test that
// uses this helper.
void* InitializeVoice(int threads, unsigned char (&record)[VX_HANDLE_RECORD_SIZE + 8]) {
  std::memset(record, kMarker, sizeof record);
  if (Initialize(threads, record) != 1) return nullptr;
  void* voice = nullptr;
  return ReadHandleRecord(record, &voice) == 1 ? voice : nullptr;
}

TEST(Initialize, WritesARecordOfFiftyBytesThatNamesTheVoice) {
  unsigned char record[VX_HANDLE_RECORD_SIZE + 8];
  void* voice = InitializeVoice(2, record);
  ASSERT_NE(voice, nullptr);
  // Starts just past the record: the eight spare bytes must still hold the marker, or Initialize
  // wrote beyond its end.
  for (std::size_t i = VX_HANDLE_RECORD_SIZE; i < sizeof record; ++i) EXPECT_EQ(record[i], kMarker) << i;
  auto* asVoice = static_cast<NeuralVoice*>(voice);
  EXPECT_TRUE(asVoice->HasParts());
  EXPECT_EQ(asVoice->threadPool->device.numThreads(), 2);
  Finalize(voice);
}

TEST(Initialize, RefusesThreadCountsThePoolCannotTakeAndCreatesNothing) {
  const int baseline = ThreadCountOfProcess();
  // Zero, negatives down to INT_MIN, then values above the limit, starting with the first one past
  // it, kMaxWorkerThreads + 1.
  for (int threads : {0, -1, -100, INT_MIN, kMaxWorkerThreads + 1, 16383, 65535, INT_MAX}) {
    unsigned char record[VX_HANDLE_RECORD_SIZE];
    std::memset(record, kMarker, sizeof record);
    EXPECT_EQ(Initialize(threads, record), 0) << threads;
    for (unsigned char byte : record) ASSERT_EQ(byte, kMarker) << threads << ": record written";
    // Compared at once, without waiting: a refused call must not leave even a worker that is still
    // shutting down.
    EXPECT_EQ(ThreadCountOfProcess(), baseline) << threads;
  }
}

TEST(Initialize, GivesTwoLiveVoicesTwoRecordsAndIndependentHandles) {
  unsigned char first[VX_HANDLE_RECORD_SIZE + 8], second[VX_HANDLE_RECORD_SIZE + 8];
  void* a = InitializeVoice(1, first);
  void* b = InitializeVoice(1, second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(std::memcmp(first, second, VX_HANDLE_RECORD_SIZE), 0);
  // Ends the first voice before the second is used, so anything the two wrongly shared would be
  // gone when b runs.
  Finalize(a);
  std::vector<float> input(VX_DURNN_INPUT_SIZE, 0.5f), output(VX_DURNN_OUTPUT_SIZE, -1.0f);
  EXPECT_EQ(RunDURNN(b, input.data(), output.data()), 1);
  // The temporary vectors live until the end of the full expression, so both buffers outlast the
  // call.
  EXPECT_EQ(RunFFNN(b, std::vector<float>(VX_FFNN_INPUT_SIZE).data(),
                    std::vector<float>(VX_FFNN_OUTPUT_SIZE).data()),
            1);
  Finalize(b);
}

TEST(Initialize, BuildsIndependentVoicesOnSeveralThreadsAtOnce) {
  // The first voices of the process race to build the shared descriptors.
  constexpr int kHosts = 4;
  // Starts at zero, so a host that got no voice leaves a 0 that fails the check at the end. Each
  // thread writes only its own element, which needs no lock.
  int results[kHosts] = {};
  std::vector<std::thread> hosts;
  for (int h = 0; h < kHosts; ++h) {
    hosts.emplace_back([h, &results] {
      unsigned char record[VX_HANDLE_RECORD_SIZE + 8];
      void* voice = InitializeVoice(1, record);
      if (voice == nullptr) return;
      std::vector<float> input(VX_DURNN_INPUT_SIZE, 0.125f * h), output(VX_DURNN_OUTPUT_SIZE);
      results[h] = RunDURNN(voice, input.data(), output.data());
      Finalize(voice);
    });
  }
  // Joining first makes the hosts' writes to results visible here and ends their use of the array.
  for (std::thread& host : hosts) host.join();
  for (int h = 0; h < kHosts; ++h) EXPECT_EQ(results[h], 1) << "host " << h;
}

TEST(RunExports, ReturnOneOnAValidVoice) {
  unsigned char record[VX_HANDLE_RECORD_SIZE + 8];
  void* voice = InitializeVoice(2, record);
  ASSERT_NE(voice, nullptr);
  for (const ExportedNetwork* network : kExportedNetworks) {
    std::vector<float> input(network->inputFloats, 0.25f), output(network->outputFloats, -1.0f);
    EXPECT_EQ(network->run(voice, input.data(), output.data()), 1) << network->symbol;
  }
  Finalize(voice);
}

// The marker bytes reveal writes only; the calls with null buffers at the end cover reads, which
// would fault there.
TEST(RunExports, ReturnZeroForANullHandleAndTouchNeitherBuffer) {
  for (const ExportedNetwork* network : kExportedNetworks) {
    std::vector<unsigned char> input(network->inputFloats * sizeof(float), kMarker);
    std::vector<unsigned char> output(network->outputFloats * sizeof(float), kMarker);
    EXPECT_EQ(network->run(nullptr, reinterpret_cast<const float*>(input.data()),
                      reinterpret_cast<float*>(output.data())),
              0)
        << network->symbol;
    for (unsigned char byte : input) ASSERT_EQ(byte, kMarker) << network->symbol;
    for (unsigned char byte : output) ASSERT_EQ(byte, kMarker) << network->symbol;
  }
  // A null handle needs no buffers at all.
  for (const ExportedNetwork* network : kExportedNetworks)
    EXPECT_EQ(network->run(nullptr, nullptr, nullptr), 0) << network->symbol;
}

TEST(Finalize, IgnoresANullHandle) {
  Finalize(nullptr);
  SUCCEED();
}

TEST(Finalize, EndsEveryWorkerOfTheVoice) {
  const int baseline = ThreadCountOfProcess();
  unsigned char record[VX_HANDLE_RECORD_SIZE + 8];
  void* voice = InitializeVoice(5, record);
  ASSERT_NE(voice, nullptr);
  // The workers come on top of the calling thread, so a pool of 5 adds exactly 5 to the baseline.
  EXPECT_EQ(ThreadCountOfProcess(), baseline + 5);
  Finalize(voice);
  // Waits for the count to settle, since the system may still list a thread for a moment after it
  // has finished.
  EXPECT_EQ(WaitForThreadCount(baseline), baseline);
}

TEST(ExportBoundary, TurnsEveryExceptionIntoZero) {
  EXPECT_EQ(ZeroOnException([]() -> int { throw std::bad_alloc(); }), 0);
  EXPECT_EQ(ZeroOnException([]() -> int { throw std::runtime_error("dependency"); }), 0);
  // An int is not a std::exception, so only a catch-all handler can turn this one into zero.
  EXPECT_EQ(ZeroOnException([]() -> int { throw 42; }), 0);
  EXPECT_EQ(ZeroOnException([] { return 1; }), 1);
}

// ---- The library as a host loads it ------------------------------------------------

TEST(LoadedLibrary, StartsNoThreadOfItsOwnAndKeepsToThePoolsWorkers) {
  // In a child process, which starts with one thread.
  const auto outcome = testing::RunInChild(
      [] {
        void* library = PlatformLoadLibrary(VELUNOR_LIBRARY_FILE);
        if (library == nullptr) return 1;
        if (ThreadCountOfProcess() != 1) return 2;
        // The functions are looked up in the loaded library, so the calls below run its code and
        // not the copies linked into this test.
        auto initialize = reinterpret_cast<VxInitializeFunction>(PlatformFindFunction(library, "Initialize"));
        auto finalize = reinterpret_cast<VxFinalizeFunction>(PlatformFindFunction(library, "Finalize"));
        unsigned char record[VX_HANDLE_RECORD_SIZE];
        void* voice = nullptr;
        if (initialize == nullptr || finalize == nullptr || initialize(3, record) != 1 ||
            ReadHandleRecord(record, &voice) != 1) {
          return 3;
        }
        // The child's single thread plus the three workers asked for.
        if (ThreadCountOfProcess() != 4) return 4;
        int position = 0;
        for (const ExportedNetwork* network : kExportedNetworks) {
          auto run = reinterpret_cast<VxRunFunction>(PlatformFindFunction(library, network->symbol));
          std::vector<float> input(network->inputFloats, 0.5f), output(network->outputFloats);
          if (run == nullptr || run(voice, input.data(), output.data()) != 1) return 5;
          // No thread beyond the pool's: nothing starts threads lazily during a run.
          if (ThreadCountOfProcess() != 4) return 10 + position;
          ++position;
        }
        finalize(voice);
        // The workers must be gone before the library is unloaded, as a thread still running its
        // code would crash once that code is unmapped.
        if (WaitForThreadCount(1) != 1) return 6;
        PlatformFreeLibrary(library);
        return ThreadCountOfProcess() == 1 ? 0 : 7;
      },
      600);
  // Checked first because the exit code says something only if the child ended normally; codes 1
  // to 7 name the step that failed.
  ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
  EXPECT_EQ(outcome.code, 0) << "failed check (10 + n: network n started threads of its own)";
}

}  // namespace
}  // namespace velunor
