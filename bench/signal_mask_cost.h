// The cost of keeping the host's signals off the GEMM kernels: one block and restore
// of the calling thread's signal mask (platform/async_signals.h), which every routine
// call of a run makes once.
#pragma once

namespace velunor::bench {

// Seconds per block and restore, the mean of many, timed once per process.
double SignalMaskSeconds();

}  // namespace velunor::bench
