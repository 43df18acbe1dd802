// Stand-in for the ahead-of-time runtime's run options: what a compiled function
// hands to every runtime routine it calls. The routines read the intra-op thread
// pool and the routine context (working memory and failure flag); the run
// identifier keeps the dependency's default of a fresh value from a process-wide
// counter.
#pragma once

#include <cstdint>

namespace Eigen {
struct ThreadPoolDevice;
}

namespace xla {

class RoutineContext;

class RunId {
 public:
  // Draws the next value of the process-wide counter.
  RunId();
  std::int64_t ToInt() const { return value_; }

 private:
  std::int64_t value_;
};

class ExecutableRunOptions {
 public:
  ExecutableRunOptions& set_intra_op_thread_pool(const Eigen::ThreadPoolDevice* pool) {
    intra_op_thread_pool_ = pool;
    return *this;
  }
  const Eigen::ThreadPoolDevice* intra_op_thread_pool() const { return intra_op_thread_pool_; }

  ExecutableRunOptions& set_routine_context(RoutineContext* context) {
    routine_context_ = context;
    return *this;
  }
  // Null where the caller lends none: the routines then have no working memory and
  // nowhere to report a failure.
  RoutineContext* routine_context() const { return routine_context_; }

  const RunId& run_id() const { return run_id_; }

 private:
  const Eigen::ThreadPoolDevice* intra_op_thread_pool_ = nullptr;
  RoutineContext* routine_context_ = nullptr;
  RunId run_id_;
};

}  // namespace xla
