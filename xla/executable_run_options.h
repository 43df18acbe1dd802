// Stand-in for the ahead-of-time runtime's run options: what a compiled function
// hands to every runtime routine it calls. Only the intra-op thread pool is read
// by anything in this library; the run identifier keeps the dependency's default
// of a fresh value from a process-wide counter.
#pragma once

#include <cstdint>

namespace Eigen {
struct ThreadPoolDevice;
}

namespace xla {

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

  const RunId& run_id() const { return run_id_; }

 private:
  const Eigen::ThreadPoolDevice* intra_op_thread_pool_ = nullptr;
  RunId run_id_;
};

}  // namespace xla
