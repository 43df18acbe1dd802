#include "bench/routine_time.h"

#include <chrono>
#include <cstdint>
#include <type_traits>

#include "xla/runtime_conv2d.h"
#include "xla/runtime_matmul.h"

namespace velunor::bench {
namespace {

using Clock = std::chrono::steady_clock;

thread_local Clock::duration inRoutines{};
thread_local long routineCalls = 0;

class RoutineTimer {
 public:
  RoutineTimer() : start_(Clock::now()) { ++routineCalls; }
  ~RoutineTimer() { inRoutines += Clock::now() - start_; }
  RoutineTimer(const RoutineTimer&) = delete;
  RoutineTimer& operator=(const RoutineTimer&) = delete;

 private:
  Clock::time_point start_;
};

}  // namespace

using Int = std::int64_t;

// The linker's names for the wrapped routines (-Wl,--wrap, with the symbols that the
// build gives): "__real_" reaches the library's routine, "__wrap_" is what every call
// from another object file reaches instead.
void RealMatmul(const xla::ExecutableRunOptions*, float*, const float*, const float*, Int, Int, Int,
                std::int32_t, std::int32_t) __asm__("__real_" VELUNOR_MATMUL_SYMBOL);
void RealConv2d(const xla::ExecutableRunOptions*, float*, const float*, const float*, Int, Int, Int,
                Int, Int, Int, Int, Int, Int, Int, Int, Int, Int, Int, Int, Int, Int, Int, Int,
                Int) __asm__("__real_" VELUNOR_CONV2D_SYMBOL);

// A symbol's name follows from the routine's name and parameter types, so these
// fail to compile before the wrapping could silently miss a changed routine.
static_assert(std::is_same_v<decltype(&RealMatmul), decltype(&runtime_matmul)>);
static_assert(std::is_same_v<decltype(&RealConv2d), decltype(&runtime_conv2d)>);

double RoutineSecondsOnThisThread() { return std::chrono::duration<double>(inRoutines).count(); }

long RoutineCallsOnThisThread() { return routineCalls; }

void TimedMatmul(const xla::ExecutableRunOptions* options, float* out, const float* lhs,
                 const float* rhs, Int m, Int n, Int k, std::int32_t transposeLhs,
                 std::int32_t transposeRhs) __asm__("__wrap_" VELUNOR_MATMUL_SYMBOL);
void TimedMatmul(const xla::ExecutableRunOptions* options, float* out, const float* lhs,
                 const float* rhs, Int m, Int n, Int k, std::int32_t transposeLhs,
                 std::int32_t transposeRhs) {
  const RoutineTimer timer;
  RealMatmul(options, out, lhs, rhs, m, n, k, transposeLhs, transposeRhs);
}

void TimedConv2d(const xla::ExecutableRunOptions* options, float* out, const float* input,
                 const float* kernel, Int a0, Int a1, Int a2, Int a3, Int a4, Int a5, Int a6, Int a7,
                 Int a8, Int a9, Int a10, Int a11, Int a12, Int a13, Int a14, Int a15, Int a16,
                 Int a17, Int a18, Int a19) __asm__("__wrap_" VELUNOR_CONV2D_SYMBOL);
void TimedConv2d(const xla::ExecutableRunOptions* options, float* out, const float* input,
                 const float* kernel, Int a0, Int a1, Int a2, Int a3, Int a4, Int a5, Int a6, Int a7,
                 Int a8, Int a9, Int a10, Int a11, Int a12, Int a13, Int a14, Int a15, Int a16,
                 Int a17, Int a18, Int a19) {
  const RoutineTimer timer;
  RealConv2d(options, out, input, kernel, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9,
                             a10, a11, a12, a13, a14, a15, a16, a17, a18, a19);
}

}  // namespace velunor::bench
