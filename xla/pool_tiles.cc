/*
 * Decides how many threads and tiles a product is worth, then runs the tiles. The multiply-add
 * estimate gives a thread count, that gives a number of pieces, and CutLength turns the pieces
 * into tiles of whole granules. A TileJob shares tile numbers through one atomic counter between
 * the calling thread and its scheduled helpers.
 */
#include "xla/pool_tiles.h"

#include <algorithm>

#include "xla/thread_pool_device.h"

namespace xla {

namespace {

std::int64_t GrantedThreads(double multiplyAdds, int deviceThreads) {
  const double repaid = multiplyAdds / kMultiplyAddsPerThread;
  // Comparing as doubles first keeps a huge estimate out of the integer cast; an estimate worth
  // less than one thread still gets one.
  return repaid >= deviceThreads ? deviceThreads : std::max<std::int64_t>(1, static_cast<std::int64_t>(repaid));
}

std::int64_t PiecesFor(std::int64_t granted) { return granted > 1 ? granted * kTilesPerThread : 1; }

// `length` in at most `pieces` tiles of a whole number of granules, after the lead.
TileCut CutLength(std::int64_t length, std::int64_t pieces, std::int64_t granted, std::int64_t lead) {
  if (length <= lead) lead = 0;
  const std::int64_t rest = length - lead;
  std::int64_t extent = (rest + pieces - 1) / pieces;
  // Rounding the extent up can only lower the tile count. If the granule were 16, length 100 in 4
  // pieces without a lead would turn extent 25 into 32: three tiles of 32 and a last one of 4.
  extent = std::max<std::int64_t>(1, (extent + kTileGranule - 1) / kTileGranule * kTileGranule);
  const std::int64_t tiles = std::max<std::int64_t>(1, (rest + extent - 1) / extent);
  return {extent, tiles, static_cast<int>(std::min(granted, tiles)), lead};
}

}  // namespace

TileDemand DemandOf(double multiplyAdds, int deviceThreads) {
  const std::int64_t granted = GrantedThreads(multiplyAdds, deviceThreads);
  return {PiecesFor(granted), static_cast<int>(granted)};
}

TileCut CutLengthInto(std::int64_t length, std::int64_t tiles, int threads, std::int64_t lead) {
  return CutLength(length, std::max<std::int64_t>(1, tiles), threads, lead);
}

TileCut CutIntoTiles(std::int64_t length, double multiplyAdds, int deviceThreads, std::int64_t lead) {
  const std::int64_t granted = GrantedThreads(multiplyAdds, deviceThreads);
  return CutLength(length, PiecesFor(granted), granted, lead);
}

TileGrid CutIntoGrid(std::int64_t firstLength, std::int64_t secondLength, double multiplyAdds, int deviceThreads,
                     std::int64_t firstLead, std::int64_t secondLead) {
  const std::int64_t granted = GrantedThreads(multiplyAdds, deviceThreads);
  const std::int64_t pieces = PiecesFor(granted);
  const TileCut first = CutLength(firstLength, pieces, granted, firstLead);
  // The second side supplies only the pieces the first could not: with 8 pieces wanted and 3 first
  // tiles, it is cut into at most 3.
  const TileCut second = CutLength(secondLength, (pieces + first.tiles - 1) / first.tiles, granted, secondLead);
  return {first, second, static_cast<int>(std::min(granted, first.tiles * second.tiles))};
}

Eigen::ThreadPoolInterface& PoolOf(const Eigen::ThreadPoolDevice& device) { return *device.getPool(); }

void TileJob::Work() noexcept {
  for (;;) {
    if (failed_.load(std::memory_order_relaxed)) return;
    // Each number goes to one thread. The counter may run past tiles_, which just sends late
    // arrivals home.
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
  // Helpers reach this job through a raw pointer, so it has to outlive them: wait for their
  // notifications even when a tile has failed or no tiles are left.
  done_.Wait();
  return !failed_.load(std::memory_order_relaxed);
}

}  // namespace xla
