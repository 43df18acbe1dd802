// Runs a product whose output rows are independent as tiles of whole rows on the
// pool, each tile one single-threaded product of its own on the worker that takes
// it. Eigen's pooled contraction cuts such mid-sized products into many small
// blocks, slices the contracted axis and meets at a barrier per slice; here a tile
// is handed out once and needs no further synchronisation.
//
// Eigen's cost model chooses how many of the device's threads the whole product
// repays, and the rows are cut into a few tiles per thread. The cut depends only
// on the shape and the device's thread count, never on which worker runs a tile
// or when, so every output element's sum is the same from run to run.
#pragma once

#include <algorithm>

#include "xla/contraction_kernel.h"  // Eigen's Tensor module, with the library's kernel

namespace xla {

// Multiply-adds per cycle of one core in a single-threaded product, which turns a
// product's size into the cycles Eigen's cost model weighs against its start-up
// cost per thread.
inline constexpr double kMultiplyAddsPerCycle = 16.0;

// Fewest rows worth a tile of their own: shorter tiles leave the product's
// register blocking half empty.
inline constexpr Eigen::Index kMinimumTileRows = 8;

// Every tile reads the whole operand that all rows share (a convolution's kernel).
// Beyond about two cores' share of cache, re-reading it for every tile costs more
// than Eigen's pooled contraction, which packs each block of it once for all
// threads; up to this size (measured: 0.25 to 1.5 MiB kernels gain, 4 MiB and
// more lose) tiles win.
inline constexpr double kSharedOperandBytesForTiles = 2.0 * 1024 * 1024;

inline bool SuitsRowTiles(double sharedOperandBytes) {
  return sharedOperandBytes <= kSharedOperandBytesForTiles;
}

// Tiles per thread granted. Sleeping workers wake at different times; with a few
// tiles each, the first awake take over the share of the late ones instead of
// the product waiting for the last.
inline constexpr Eigen::Index kTilesPerThread = 4;

// Calls tile(firstRow, lastRow) for consecutive tiles covering [0, rows), on the
// pool when the cost model finds it worth more than one thread, else on the
// calling thread as a single tile. bytesPerRow counts what a row's product reads
// and writes.
template <typename Tile>
void ForEachRowTile(const Eigen::ThreadPoolDevice& pool, Eigen::Index rows,
                    double multiplyAddsPerRow, double bytesPerRow, Tile tile) {
  if (rows <= 0) return;
  const Eigen::TensorOpCost rowCost(bytesPerRow, 0.0, multiplyAddsPerRow / kMultiplyAddsPerCycle);
  const Eigen::Index threads = Eigen::TensorCostModel<Eigen::ThreadPoolDevice>::numThreads(
      static_cast<double>(rows), rowCost, pool.numThreads());
  const Eigen::Index pieces = threads > 1 ? threads * kTilesPerThread : 1;
  const Eigen::Index tileRows = std::max(kMinimumTileRows, (rows + pieces - 1) / pieces);
  const Eigen::Index tiles = (rows + tileRows - 1) / tileRows;
  if (tiles <= 1) {
    tile(Eigen::Index{0}, rows);
    return;
  }
  // Each tile is costed as a product of its own, so that parallelFor hands out
  // tiles one at a time.
  const Eigen::TensorOpCost tileCost = rowCost * static_cast<double>(tileRows);
  pool.parallelFor(tiles, tileCost, [&](Eigen::Index first, Eigen::Index last) {
    for (Eigen::Index t = first; t < last; ++t)
      tile(t * tileRows, std::min(rows, (t + 1) * tileRows));
  });
}

}  // namespace xla
