// How a product is cut into tiles and run over the pool. Each tile is an output
// block of its own that one thread computes with no further synchronisation; the
// calling thread takes tiles too, beside as many pool workers as the product's size
// repays, each taking the next tile not yet taken.
//
// The cut depends only on the shape and the device's thread count, never on which
// thread runs a tile or when, so every output element's sum is the same from run to
// run. Nothing here allocates: the job lives on the calling thread's stack, and
// each worker's task is one pointer to it.
#pragma once

#include <atomic>
#include <cstdint>

#include <unsupported/Eigen/CXX11/ThreadPool>

#include "xla/worker_team.h"

namespace Eigen {
struct ThreadPoolDevice;
}

namespace xla {

// Multiply-adds that keep one more thread busy long enough to pay for its share of
// a call. The pool's team keeps its workers awake between the calls of a run, so
// a thread costs a few microseconds rather than a wake-up (measured on CNN1's 126
// residual convolutions at 15 threads: 11.8 ms at 8e6, 11.6 at 2e6, 6.2 at 1e6, 6.9
// at 5e5; DURNN's hidden layer likewise best at 1e6 to 2e6).
inline constexpr double kMultiplyAddsPerThread = 1.0e6;

// Tiles per thread granted: sleeping workers wake at different times, and with a
// few tiles each the first awake take over the share of the late ones.
inline constexpr std::int64_t kTilesPerThread = 2;

// A tile's extent is a multiple of this (except the last tile's): shorter tiles
// leave the GEMM's register blocking half empty, and packed tiles stay aligned.
inline constexpr std::int64_t kTileGranule = 16;

struct TileCut {
  std::int64_t extent;  // rows or columns per tile (the first has lead more, the last may have fewer)
  std::int64_t tiles;
  int threads;          // the calling thread and threads - 1 pool workers
  std::int64_t lead = 0;  // see AlignmentLead (xla/contraction_kernel.h)

  std::int64_t Start(std::int64_t tile) const { return tile == 0 ? 0 : lead + tile * extent; }
  std::int64_t Length(std::int64_t tile, std::int64_t length) const {
    return tile + 1 < tiles ? Start(tile + 1) - Start(tile) : length - Start(tile);
  }
};

// The cut of `length` rows or columns of a product of `multiplyAdds` over a device
// of `deviceThreads` threads; with a lead, every tile but the first starts lead
// rows later.
TileCut CutIntoTiles(std::int64_t length, double multiplyAdds, int deviceThreads, std::int64_t lead = 0);

// A cut of a product's output along two axes: as many tiles along the first axis as
// the thread count asks for and its length allows, then along the second as many as
// make up the rest. Tile t is first-axis tile t / second.tiles, second-axis tile
// t % second.tiles.
struct TileGrid {
  TileCut first, second;
  int threads;  // the calling thread and threads - 1 pool workers

  std::int64_t tiles() const { return first.tiles * second.tiles; }
};

TileGrid CutIntoGrid(std::int64_t firstLength, std::int64_t secondLength, double multiplyAdds, int deviceThreads,
                     std::int64_t firstLead = 0, std::int64_t secondLead = 0);

// How many tiles a product of `multiplyAdds` asks for on a device of
// `deviceThreads` threads, and how many threads it is granted.
struct TileDemand {
  std::int64_t pieces;
  int threads;
};
TileDemand DemandOf(double multiplyAdds, int deviceThreads);

// `length` in at most `tiles` tiles of a whole number of granules after the lead.
TileCut CutLengthInto(std::int64_t length, std::int64_t tiles, int threads, std::int64_t lead = 0);

// The share of thread slots that `tiles` tiles fill on `threads` threads, one tile
// per thread per round: 1 when the last round is full.
inline double RoundsFilled(std::int64_t tiles, int threads) {
  const std::int64_t rounds = (tiles + threads - 1) / threads;
  return static_cast<double>(tiles) / static_cast<double>(rounds * threads);
}

// Upper bound of the tiles of any cut of `length`.
constexpr std::int64_t MostTiles(std::int64_t length) {
  return (length + kTileGranule - 1) / kTileGranule;
}

// Runs tile(i) for every i in [0, cut.tiles) on the calling thread and cut.threads - 1
// workers of the device's pool, and returns when every tile is done and no worker
// touches the job any more. A tile returns false when it could not be done; the
// tiles not yet begun are then skipped and the result is false.
class TileJob {
 public:
  using Tile = bool (*)(const void* data, std::int64_t tile);

  TileJob(Tile tile, const void* data, std::int64_t tiles, int helpers)
      : tile_(tile), data_(data), tiles_(tiles), helpers_(helpers), done_(static_cast<unsigned>(helpers)) {}
  TileJob(const TileJob&) = delete;
  TileJob& operator=(const TileJob&) = delete;

  bool Run(const Eigen::ThreadPoolDevice& device);

 private:
  void Work() noexcept;

  const Tile tile_;
  const void* const data_;
  const std::int64_t tiles_;
  const int helpers_;
  std::atomic<std::int64_t> next_{0};
  std::atomic<bool> failed_{false};
  Eigen::Barrier done_;
};

// The pool of the device, and its team (null when the pool has none).
Eigen::ThreadPoolInterface& PoolOf(const Eigen::ThreadPoolDevice& device);
inline WorkerTeam* TeamOf(const Eigen::ThreadPoolDevice& device) { return TeamOf(&PoolOf(device)); }

template <typename Function>
bool RunTiles(const Eigen::ThreadPoolDevice& device, const TileCut& cut, const Function& tile) {
  if (WorkerTeam* team = TeamOf(device)) {
    // The team's workers that are on its board already, or woken for it, take tiles
    // as they come; a tile is skipped once one has failed.
    std::atomic<bool> failed{false};
    auto run = [&](int i) {
      if (!failed.load(std::memory_order_relaxed) && !tile(i)) failed.store(true, std::memory_order_relaxed);
    };
    team->ForEach(PoolOf(device), static_cast<int>(cut.tiles), cut.threads - 1, run);
    return !failed.load();
  }
  TileJob job([](const void* data, std::int64_t i) { return (*static_cast<const Function*>(data))(i); }, &tile,
              cut.tiles, cut.threads - 1);
  return job.Run(device);
}

}  // namespace xla
