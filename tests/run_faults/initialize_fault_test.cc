// An allocation that fails anywhere inside Initialize, the malloc family included
// (Eigen's pool allocates its bookkeeping with malloc), gives 0 and never ends the
// process; the next Initialize gives a working voice. Every allocation point of an
// Initialize is failed in turn at 1, 4 and 16 workers, each in a forked child of a
// process whose first voice has made the GEMM library's generated kernels (made once
// per process and kept), so that a crash or a hang fails the test instead of ending
// it. One failure is the OpenMP runtime's own: it calls exit(1) when it cannot
// allocate a thread's first settings (at a worker's first omp_set_num_threads,
// inside Initialize); those points are counted apart, and only an exit whose failed
// allocation is the OpenMP runtime's is let through.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failing_heap.h"
#include "testing/support/child_process.h"
#include "testing/support/process_threads.h"
#include "testing/support/sanitizers.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {
namespace {

using testing::RunInChild;
using testing::WaitForThreadCount;

// What a child hands back: set by an exit that did not come from the check itself.
struct Report {
  long failing;
  bool exitInsideOpenMp;
};

Report* SharedReport() {
  static Report* page = static_cast<Report*>(
      mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  return page;
}

// Initialize and Finalize a voice with allocation `failing` failing (-1: none); true
// when the voice was made. `allocations`: the count made meanwhile.
bool MakeVoice(int threads, long failing, long* allocations) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  heap::Arm(failing);
  const int result = Initialize(threads, record);
  *allocations = heap::Disarm().all;
  if (result != 1) return false;
  void* voice = nullptr;
  if (ReadHandleRecord(record, &voice) != 1) return false;
  Finalize(voice);
  return true;
}

// At exit of a child: whether the failed allocation was made by the OpenMP runtime.
void NoteWhoseAllocationFailed() {
  Report& report = *SharedReport();
  std::vector<const void*> callers(static_cast<std::size_t>(report.failing) + 1);
  heap::Disarm();
  if (heap::Callers(callers.data(), static_cast<long>(callers.size())) <= report.failing) return;
  Dl_info info;
  report.exitInsideOpenMp = dladdr(callers[static_cast<std::size_t>(report.failing)], &info) != 0 &&
                            info.dli_fname != nullptr && std::strstr(info.dli_fname, "libgomp") != nullptr;
}

int FailPoint(int threads, long point) {
  SharedReport()->failing = point;
  std::atexit(NoteWhoseAllocationFailed);
  long made = 0;
  if (MakeVoice(threads, point, &made)) _exit(11);
  if (WaitForThreadCount(1) != 1) _exit(12);
  if (!MakeVoice(threads, -1, &made)) _exit(13);
  _exit(0);  // past the exit handler, which is for the OpenMP runtime's exit
}

TEST(InitializeFaults, EveryFailingAllocationOfInitializeGivesZeroThenAWorkingVoice) {
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's own thread start allocates through this heap and stops the process "
                    "when that fails";
  ASSERT_NE(SharedReport(), MAP_FAILED);
  for (int threads : {1, 4, 16}) {
    long points = 0;
    ASSERT_TRUE(MakeVoice(threads, -1, &points));  // the process's first voice (at this count)
    ASSERT_TRUE(MakeVoice(threads, -1, &points));
    ASSERT_EQ(WaitForThreadCount(1), 1);
    long openMpExits = 0;
    for (long point = 0; point < points; ++point) {
      *SharedReport() = Report{point, false};
      const auto outcome = RunInChild([threads, point] { return FailPoint(threads, point); }, 60);
      const std::string where = std::to_string(threads) + " workers, point " + std::to_string(point) + " of " +
                                std::to_string(points);
      ASSERT_FALSE(outcome.timedOut) << where << ": hung";
      // The OpenMP runtime's exit tears down the GEMM library's globals while other
      // workers may still be readying themselves: the process may then crash on its
      // way out instead of exiting with status 1.
      if (SharedReport()->exitInsideOpenMp) {
        ++openMpExits;
        continue;
      }
      ASSERT_TRUE(outcome.exited) << where << ": ended by signal " << outcome.signal;
      ASSERT_EQ(outcome.code, 0) << where << ": check " << outcome.code;
    }
    std::printf("%d workers: %ld allocation points in Initialize, each failed in turn: %ld gave 0 and then a "
                "working voice, %ld ended the process inside the OpenMP runtime\n",
                threads, points, points - openMpExits, openMpExits);
    std::fflush(stdout);  // before the next child inherits the buffer
  }
}

}  // namespace
}  // namespace velunor
