#include "xla/pool_tiles.h"

#include <algorithm>

#include "xla/thread_pool_device.h"

namespace xla {

TileCut CutIntoTiles(std::int64_t length, double multiplyAdds, int deviceThreads) {
  const double repaid = multiplyAdds / kMultiplyAddsPerThread;
  const std::int64_t granted =
      repaid >= deviceThreads ? deviceThreads : std::max<std::int64_t>(1, static_cast<std::int64_t>(repaid));
  const std::int64_t pieces = granted > 1 ? granted * kTilesPerThread : 1;
  std::int64_t extent = (length + pieces - 1) / pieces;
  extent = std::max<std::int64_t>(1, (extent + kTileGranule - 1) / kTileGranule * kTileGranule);
  const std::int64_t tiles = std::max<std::int64_t>(1, (length + extent - 1) / extent);
  return {extent, tiles, static_cast<int>(std::min(granted, tiles))};
}

Eigen::ThreadPoolInterface& PoolOf(const Eigen::ThreadPoolDevice& device) { return *device.getPool(); }

void TileJob::Work() noexcept {
  for (;;) {
    if (failed_.load(std::memory_order_relaxed)) return;
    const std::int64_t tile = next_.fetch_add(1, std::memory_order_relaxed);
    if (tile >= tiles_) return;
    if (!tile_(data_, tile)) failed_.store(true, std::memory_order_relaxed);
  }
}

bool TileJob::Run(const Eigen::ThreadPoolDevice& device) {
  // A task of one pointer fits the task's own storage: scheduling allocates nothing.
  for (int i = 0; i < helpers_; ++i) {
    device.getPool()->Schedule([this] {
      Work();
      done_.Notify();
    });
  }
  Work();
  done_.Wait();
  return !failed_.load(std::memory_order_relaxed);
}

}  // namespace xla
