// An Eigen thread pool that carries a worker team (xla/worker_team.h) for its own
// workers. The routines take only a device from their run options; the team is found
// again from the device's pool (TeamOf), so every device over this pool, whatever
// thread count it offers, shares the one team.
//
// The team is a base placed before the pool: the pool is destroyed first, joining
// workers that may still be on their way to the team's board.
#pragma once

#include <unsupported/Eigen/CXX11/ThreadPool>

#include "xla/worker_team.h"

namespace xla {

template <typename Environment>
class TeamThreadPool : public WorkerTeam, public Eigen::ThreadPoolTempl<Environment> {
 public:
  TeamThreadPool(int threads, bool allowSpinning, Environment environment = Environment())
      : WorkerTeam(threads), Eigen::ThreadPoolTempl<Environment>(threads, allowSpinning, environment) {}
};

}  // namespace xla
