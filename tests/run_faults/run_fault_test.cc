// An allocation that fails inside a warm run ends that run with 0, never the
// process, and the next run on the same voice gives the right output. A warm run
// allocates nothing in the library's own code; what remains are the GEMM library's
// allocations inside its products, and each of them is failed in turn (at most
// kMostPoints of them per case, spread evenly over the run), for every network at
// 1 and 4 threads. Each case runs in a forked child, so that a crash, an abort or
// a hang fails the test instead of ending it. Runs in its own binary because it
// replaces the heap.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "failing_heap.h"
#include "testing/support/child_process.h"
#include "testing/support/exported_networks.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

using testing::RunInChild;

constexpr long kMostPoints = 40;

using testing::ExportedNetwork;
using testing::kExportedNetworks;

// What a child hands back.
struct Report {
  long points;          // allocations of a warm run
  long ownAllocations;  // of those, made by the library's own code
  long tried;
  long zeroResults;     // failed runs that returned 0 (the others returned a correct output)
  long failedPoint;     // the point whose check failed, -1 for none
};

Report* SharedReport() {
  static Report* page = static_cast<Report*>(
      mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  return page;
}

std::vector<float> Input(std::size_t size) {
  std::vector<float> input(size);
  std::uint32_t state = 12345;
  for (float& value : input) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
  return input;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

// In the child: a voice, a warm run as reference, then one failing allocation per
// run. Returns 0 when every check holds, else the number of the failed check.
int FailEachPoint(const ExportedNetwork& network, int threads) {
  Report& report = *SharedReport();
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  if (Initialize(threads, record) != 1) return 1;
  void* voice = nullptr;
  if (ReadHandleRecord(record, &voice) != 1) return 2;
  const std::vector<float> input = Input(network.inputFloats);
  std::vector<float> reference(network.outputFloats), output(network.outputFloats);
  if (network.run(voice, input.data(), reference.data()) != 1) return 3;

  heap::Arm(-1);
  const int warm = network.run(voice, input.data(), output.data());
  const heap::Counts counts = heap::Disarm();
  if (warm != 1 || !SameBits(output, reference)) return 4;
  report.points = counts.all;
  report.ownAllocations = counts.own;

  const long tried = counts.all <= kMostPoints ? counts.all : kMostPoints;
  for (long i = 0; i < tried; ++i) {
    const long point = tried == counts.all ? i : i * (counts.all - 1) / (tried - 1);
    report.failedPoint = point;
    std::fill(output.begin(), output.end(), -1.0f);
    heap::Arm(point);
    const int result = network.run(voice, input.data(), output.data());
    heap::Disarm();
    if (result == 0) {
      ++report.zeroResults;
    } else if (result != 1 || !SameBits(output, reference)) {
      return 5;
    }
    std::fill(output.begin(), output.end(), -1.0f);
    if (network.run(voice, input.data(), output.data()) != 1) return 6;
    if (!SameBits(output, reference)) return 7;
    report.tried = i + 1;
  }
  report.failedPoint = -1;
  Finalize(voice);
  return 0;
}

class RunFaults : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RunFaults, WarmRunAllocatesNothingOfItsOwnAndEachFailingAllocationGivesZeroThenARightRun) {
  ASSERT_NE(SharedReport(), MAP_FAILED);
  const ExportedNetwork& network = *kExportedNetworks[std::get<0>(GetParam())];
  const int threads = std::get<1>(GetParam());
  *SharedReport() = Report{0, -1, 0, 0, -1};
  const auto outcome = RunInChild([&] { return FailEachPoint(network, threads); }, 600);
  const Report report = *SharedReport();
  const std::string where = "point " + std::to_string(report.failedPoint) + " of " + std::to_string(report.points);
  ASSERT_FALSE(outcome.timedOut) << where << ": hung";
  ASSERT_TRUE(outcome.exited) << where << ": ended by signal " << outcome.signal;
  ASSERT_EQ(outcome.code, 0) << where << ": check " << outcome.code;
  EXPECT_EQ(report.ownAllocations, 0) << "the run allocated in the library's own code";
  EXPECT_GT(report.points, 0) << "no allocation inside the GEMM library to fail";
  EXPECT_EQ(report.tried, std::min(report.points, kMostPoints));
  // A failing allocation can only be the GEMM library's, which reports it.
  EXPECT_EQ(report.zeroResults, report.tried);
  std::printf("%s at %d threads: %ld allocation points in a warm run (%ld in the library's own code), "
              "%ld tried, %ld runs gave 0, every next run right\n",
              network.name, threads, report.points, report.ownAllocations, report.tried, report.zeroResults);
}

// A host loads the library, which brings the GEMM library and the OpenMP runtime with
// it: their thread-local data and the library's own are then allocated per thread at
// first use, which ends the process when memory runs out. Initialize makes all of it
// exist on its workers and on the calling thread, so that even the first run of each
// network allocates only inside the GEMM library's products, which report a failure.
int FirstRunsOfALoadedLibrary(int threads) {
  void* library = dlopen(VELUNOR_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 1;
  const auto initialize = reinterpret_cast<VxInitializeFunction>(dlsym(library, "Initialize"));
  const auto finalize = reinterpret_cast<VxFinalizeFunction>(dlsym(library, "Finalize"));
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  if (initialize == nullptr || finalize == nullptr || initialize(threads, record) != 1) return 2;
  void* voice = nullptr;
  if (ReadHandleRecord(record, &voice) != 1) return 3;
  std::vector<const void*> callers(1 << 14);
  for (const ExportedNetwork* exported : kExportedNetworks) {
    const ExportedNetwork& network = *exported;
    const auto run = reinterpret_cast<VxRunFunction>(dlsym(library, network.symbol));
    if (run == nullptr) return 4;
    const std::vector<float> input = Input(network.inputFloats);
    std::vector<float> output(network.outputFloats);
    heap::Arm(-1);
    const int result = run(voice, input.data(), output.data());
    const long all = heap::Disarm().all;
    if (result != 1) return 5;
    const long kept = heap::Callers(callers.data(), static_cast<long>(callers.size()));
    if (kept != all) return 6;
    for (long i = 0; i < kept; ++i) {
      Dl_info info;
      if (dladdr(callers[i], &info) == 0 || info.dli_fname == nullptr) return 7;
      if (std::strstr(info.dli_fname, "libdnnl") == nullptr) {
        std::fprintf(stderr, "%s: allocation %ld of the first run made in %s\n", network.name, i, info.dli_fname);
        return 8;
      }
    }
  }
  finalize(voice);
  return 0;
}

TEST(RunFaults, FirstRunsAfterInitializeAllocateOnlyInsideTheGemmLibrary) {
  for (int threads : {1, 4}) {
    const auto outcome = RunInChild([threads] { return FirstRunsOfALoadedLibrary(threads); }, 300);
    ASSERT_TRUE(outcome.exited) << threads << " threads: ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.code, 0) << threads << " threads: check " << outcome.code;
  }
}

INSTANTIATE_TEST_SUITE_P(Networks, RunFaults,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kExportedNetworks))),
                                            ::testing::Values(1, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return std::string(kExportedNetworks[std::get<0>(info.param)]->name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "Threads";
                         });

}  // namespace
}  // namespace velunor
