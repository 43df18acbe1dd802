// What a compiled function lends the runtime routines for its runs: working memory
// reserved when the function is built, so that no run allocates, and the run's
// failure flag, which a routine sets when a product could not be done (the GEMM
// library ran out of memory, or the working memory is too small for the call).
// Once the flag is set, the run's later routine calls return at once, and the run
// reports the failure.
#pragma once

#include <cstddef>

namespace xla {

class RoutineContext {
 public:
  RoutineContext() = default;
  ~RoutineContext();
  RoutineContext(const RoutineContext&) = delete;
  RoutineContext& operator=(const RoutineContext&) = delete;

  // Makes room for `floats` floats of working memory, 64-byte aligned. Throws
  // std::bad_alloc, keeping what it had, when memory runs out.
  void Reserve(std::size_t floats);
  std::size_t reservedFloats() const { return floats_; }

  // The working memory of one routine call: null when fewer than `floats` are reserved.
  float* Workspace(std::size_t floats) const { return floats <= floats_ ? memory_ : nullptr; }

  void StartRun() { failed_ = false; }
  void Fail() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  float* memory_ = nullptr;
  std::size_t floats_ = 0;
  // Read and written by the run's calling thread only: the routines collect their
  // pool workers' results before they return.
  bool failed_ = false;
};

}  // namespace xla
