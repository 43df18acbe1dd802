// The machine's practical single-precision peak as the GEMM library reaches it: one
// large square product with the library's own threading at the given thread count.
// Benchmarks report their rates beside it, as a fraction of what the GEMM can do.
#pragma once

namespace velunor::bench {

// GFLOP/s of the best of a few repetitions; measured once per thread count and
// process, then remembered.
double SgemmPeakGflops(int threads);

}  // namespace velunor::bench
