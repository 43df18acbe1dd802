// A long-lived host: hundreds of voices created and destroyed in one process, and the
// library itself loaded, used and unloaded again and again. Neither may leave a
// thread, a descriptor, a mapping or a growing amount of memory behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

#include "platform/loadable_library.h"
#include "testing/support/exported_networks.h"
#include "testing/support/float_comparisons.h"
#include "testing/support/process_resources.h"
#include "testing/support/process_threads.h"
#include "testing/support/sanitizers.h"
#include "testing/support/test_inputs.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

using testing::ExportedNetwork;
using testing::kExportedNetworks;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Resident memory rises while the first runs fault in the weights they read and
// leave the allocator's arenas (one per worker thread that ever allocated) in their
// working shape. Once every worker count has run every network, its high water mark
// must stay within this much of where the warm-up left it: less than one leaked voice
// (its staging inputs alone are about 7.7 MiB).
constexpr std::size_t kSettledResidentGrowth = 6 * kMiB;

// AddressSanitizer keeps freed blocks mapped in its quarantine, so neither resident
// memory nor the mapping count tells a leak under it (its own leak check does), and
// under ThreadSanitizer resident memory also holds the shadow of every byte touched.
constexpr bool kResidentMemoryTellsLeaks = !testing::kSanitized;
constexpr bool kMappingsTellLeaks = !testing::kAddressSanitizer;

// How far the high water mark of resident memory rose after the first `warmUp`
// samples.
std::size_t GrowthAfter(const std::vector<std::size_t>& resident, std::size_t warmUp) {
  const auto end = resident.begin() + static_cast<std::ptrdiff_t>(warmUp);
  const std::size_t settled = *std::max_element(resident.begin(), end);
  const std::size_t peak = *std::max_element(end, resident.end());
  return peak > settled ? peak - settled : 0;
}

// Voices of 1 to 8 workers in a scrambled order. Every sixth voice runs one network:
// the four in turn, on 1, 3, 5 and 7 workers in turn, so that the warm-up has run
// each network on each of these counts once.
TEST(Lifecycle, HundredsOfVoicesLeaveThreadsDescriptorsAndMemoryAsTheyWere) {
  constexpr int kCycles = 300;
  constexpr int kRunEvery = 6;
  constexpr int kWarmUpCycles = 16 * kRunEvery + 1;
  // GoogleTest on Windows gives each thread that first records a trace a thread of its
  // own, which watches for that thread's end: recorded before the count, it is part of
  // the baseline.
  SCOPED_TRACE("voices");
  const int threads = testing::ThreadCountOfProcess();
  const int descriptors = testing::OpenDescriptorCount();
  std::vector<std::size_t> resident;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const int run = cycle / kRunEvery;
    const bool runs = cycle % kRunEvery == 0;
    const int workers = runs ? 1 + 2 * (run / 4 % 4) : 1 + (cycle * 5) % 8;
    SCOPED_TRACE(::testing::Message() << "cycle " << cycle << ", " << workers << " workers");
    unsigned char record[VX_HANDLE_RECORD_SIZE];
    void* voice = nullptr;
    ASSERT_EQ(Initialize(workers, record), 1);
    ASSERT_EQ(ReadHandleRecord(record, &voice), 1);
    if (runs) {
      const ExportedNetwork& network = *kExportedNetworks[run % 4];
      const std::vector<float> input = testing::PseudoRandomInput(network.inputFloats, 50);
      std::vector<float> output(network.outputFloats);
      ASSERT_EQ(network.run(voice, input.data(), output.data()), 1) << network.name;
    }
    Finalize(voice);
    ASSERT_EQ(testing::WaitForThreadCount(threads), threads);
    ASSERT_EQ(testing::OpenDescriptorCount(), descriptors);
    resident.push_back(testing::ResidentBytes());
  }
  if (kResidentMemoryTellsLeaks) {
    EXPECT_LE(GrowthAfter(resident, kWarmUpCycles), kSettledResidentGrowth)
        << "highest resident memory in the warm-up: "
        << *std::max_element(resident.begin(), resident.begin() + kWarmUpCycles) / kMiB << " MiB";
  }
}

// The library as a host uses it: loaded by path, its six functions resolved by name.
class LoadedLibrary {
 public:
  LoadedLibrary() : handle_(PlatformLoadLibrary(VELUNOR_LIBRARY_FILE)) {
    if (handle_ == nullptr) return;
    initialize_ = reinterpret_cast<VxInitializeFunction>(PlatformFindFunction(handle_, "Initialize"));
    finalize_ = reinterpret_cast<VxFinalizeFunction>(PlatformFindFunction(handle_, "Finalize"));
    for (const ExportedNetwork* network : kExportedNetworks) {
      runs_.push_back(reinterpret_cast<VxRunFunction>(PlatformFindFunction(handle_, network->symbol)));
    }
  }
  ~LoadedLibrary() {
    if (handle_ != nullptr) PlatformFreeLibrary(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool ok() const {
    return handle_ != nullptr && initialize_ != nullptr && finalize_ != nullptr &&
           std::find(runs_.begin(), runs_.end(), nullptr) == runs_.end();
  }

  // Creates a voice, runs the networks whose indices are given on fixed inputs and
  // destroys the voice; the outputs in the same order, empty when anything failed.
  std::vector<std::vector<float>> RunOnNewVoice(int threads, const std::vector<int>& networks) {
    unsigned char record[VX_HANDLE_RECORD_SIZE];
    void* voice = nullptr;
    if (initialize_(threads, record) != 1 || ReadHandleRecord(record, &voice) != 1) return {};
    std::vector<std::vector<float>> outputs;
    for (int n : networks) {
      const ExportedNetwork& network = *kExportedNetworks[n];
      const std::vector<float> input = testing::PseudoRandomInput(network.inputFloats, 60);
      std::vector<float> output(network.outputFloats);
      if (runs_[n](voice, input.data(), output.data()) != 1) break;
      outputs.push_back(std::move(output));
    }
    finalize_(voice);
    if (outputs.size() != networks.size()) return {};
    return outputs;
  }

 private:
  void* handle_;
  VxInitializeFunction initialize_ = nullptr;
  VxFinalizeFunction finalize_ = nullptr;
  std::vector<VxRunFunction> runs_;
};

// Each load runs FFNN, DURNN and one of the convolutional networks on a voice of 1 to
// 4 workers; the first eight loads run each of those on each worker count once. The
// first load also maps the GEMM library for good (it cannot be unloaded) and
// generates its kernels.
TEST(LibraryReload, LoadingUsingAndUnloadingLeavesNoThreadMappingOrGrowingMemory) {
  constexpr int kLoads = 24;
  constexpr int kWarmUpLoads = 8;
  // Mappings that the allocator may still add for the arenas of new worker threads.
  constexpr int kMappingSlack = 4;
  // GoogleTest on Windows gives each thread that first records a trace a thread of its
  // own, which watches for that thread's end: recorded before the count, it is part of
  // the baseline.
  SCOPED_TRACE("loads");
  const int threads = testing::ThreadCountOfProcess();
  const int descriptors = testing::OpenDescriptorCount();
  std::vector<std::size_t> resident;
  std::vector<int> mappings;
  std::map<int, std::vector<std::vector<float>>> firstOutputs;  // by worker count
  for (int load = 0; load < kLoads; ++load) {
    const int workers = 1 + load % 4;
    SCOPED_TRACE(::testing::Message() << "load " << load << ", " << workers << " workers");
    std::vector<int> networks = {0, 3, load % 8 < 4 ? 1 : 2};
    {
      LoadedLibrary library;
      ASSERT_TRUE(library.ok()) << PlatformLoadError();
      const std::vector<std::vector<float>> outputs = library.RunOnNewVoice(workers, networks);
      ASSERT_EQ(outputs.size(), networks.size());
      // Every load computes what the first load with as many workers computed.
      const auto& first = firstOutputs.emplace(workers, outputs).first->second;
      for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(testing::FirstBitDifference(outputs[i], first[i]), -1) << kExportedNetworks[networks[i]]->name;
      }
    }
    ASSERT_FALSE(testing::IsMapped(VELUNOR_LIBRARY_FILE)) << "the library stays loaded";
    ASSERT_EQ(testing::WaitForThreadCount(threads), threads);
    ASSERT_EQ(testing::OpenDescriptorCount(), descriptors);
    resident.push_back(testing::ResidentBytes());
    mappings.push_back(testing::MappingCount());
  }
  if (kMappingsTellLeaks) {
    const int settledMappings = mappings[kWarmUpLoads - 1];
    for (int load = kWarmUpLoads; load < kLoads; ++load) {
      EXPECT_LE(mappings[load], settledMappings + kMappingSlack) << "load " << load;
    }
  }
  if (kResidentMemoryTellsLeaks) {
    EXPECT_LE(GrowthAfter(resident, kWarmUpLoads), kSettledResidentGrowth)
        << "highest resident memory in the warm-up: "
        << *std::max_element(resident.begin(), resident.begin() + kWarmUpLoads) / kMiB << " MiB";
  }
}

}  // namespace
}  // namespace velunor
