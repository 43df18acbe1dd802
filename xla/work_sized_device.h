// A device over the same pool that offers a product only as many threads as its
// size repays. Eigen's cost model splits even small products over every thread,
// and on the pool each parallel region costs a wake-up of sleeping workers that a
// product of a few million multiply-adds does not earn back; within the cap the
// cost model still decides.
#pragma once

#include <algorithm>

#include "xla/contraction_kernel.h"  // Eigen's Tensor module, with the library's kernel

namespace xla {

// Multiply-adds that keep one more thread busy long enough to pay for waking it.
inline constexpr double kMultiplyAddsPerThread = 8.0e6;

inline Eigen::ThreadPoolDevice WorkSizedDevice(const Eigen::ThreadPoolDevice& device,
                                               double multiplyAdds) {
  const double repaid = multiplyAdds / kMultiplyAddsPerThread;
  const int threads = repaid >= device.numThreads() ? device.numThreads()
                                                    : std::max(1, static_cast<int>(repaid));
  return Eigen::ThreadPoolDevice(device.getPool(), threads, device.allocator());
}

}  // namespace xla
