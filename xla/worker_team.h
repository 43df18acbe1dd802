// The workers of one pool as a team that the parallel parts of a run share. A
// parallel call posts its tiles on the team's board and works through them itself;
// the pool's workers join it from the board. A worker that has finished stays on the
// board for a short while, spinning, so the next call of the same run finds it awake
// instead of paying the pool's wake-up again; once no call has been posted for
// kLingerTime it returns to the pool, which parks it.
//
// Every call makes progress on its own thread alone: the caller takes tiles until none
// is left, and it waits only for workers that are running one of its own tiles. So
// calls of different runs may overlap without either waiting for the other's work.
// The team decides who runs a tile, never how the work is cut: results do not depend
// on which thread runs which tile.
//
// Nothing is allocated per call: the board is a fixed set of call slots, and a call
// that finds them all taken runs its tiles alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include <unsupported/Eigen/CXX11/ThreadPool>

namespace xla {

class WorkerTeam {
 public:
  // How long a worker stays on the board after the last posted call.
  static constexpr std::chrono::microseconds kLingerTime{500};
  // Calls that can be on the board at once: one per network of a voice.
  static constexpr int kCallSlots = 4;

  // workers: the thread count of the pool the calls are given.
  explicit WorkerTeam(int workers);
  // Destroy the team only after the pool has joined its threads: a worker woken for
  // the board may still be on its way to it until then.
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  int workers() const { return workers_; }

  // Calls tile(i) for every i in [0, tiles), on the calling thread and on up to
  // `helpers` workers of pool; returns when every tile has run.
  template <typename Tile>
  void ForEach(Eigen::ThreadPoolInterface& pool, int tiles, int helpers, Tile& tile) {
    Run(pool, tiles, helpers, [](void* context, int i) { (*static_cast<Tile*>(context))(i); },
        &tile);
  }

 private:
  using TileFunction = void (*)(void* context, int tile);

  // One call on the board. A worker joins by counting itself in `inside` and then
  // finding the slot still open under the generation it saw; the owner closes the
  // slot and waits for `inside` to drop to zero before the slot is reused, so a
  // worker that got in reads the call's fields while they stay valid.
  enum State : int { kFree, kFilling, kOpen, kClosed };
  struct alignas(64) Slot {
    std::atomic<int> state{kFree};
    std::atomic<std::uint32_t> generation{0};
    std::atomic<int> inside{0};
    std::atomic<int> next{0};
    int tiles = 0;
    TileFunction function = nullptr;
    void* context = nullptr;
  };

  void Run(Eigen::ThreadPoolInterface& pool, int tiles, int helpers, TileFunction function,
           void* context);
  // Joins slot's call if it is open under the given generation and runs tiles of it.
  // True when it ran at least one tile.
  bool HelpWith(Slot& slot, std::uint32_t generation);
  // A worker on the board: helps with open calls until none has been posted for
  // kLingerTime.
  void Linger();
  static std::int64_t Now();

  const int workers_;
  Slot slots_[kCallSlots];
  // Workers on the board, busy or spinning, and those woken for it.
  alignas(64) std::atomic<int> present_{0};
  // Bumped by every post, so spinning workers poll one word.
  alignas(64) std::atomic<std::uint64_t> posts_{0};
  std::atomic<std::int64_t> lastPostTime_{0};
};

// The team that a pool carries (a TeamThreadPool, xla/team_thread_pool.h), or null
// for a pool without one.
inline WorkerTeam* TeamOf(Eigen::ThreadPoolInterface* pool) { return dynamic_cast<WorkerTeam*>(pool); }

}  // namespace xla
