#include "xla/worker_team.h"

#include <algorithm>
#include <thread>

#include "platform/cpu_relax.h"

namespace xla {

namespace {

// Spins between two looks at the clock (and a yield of the core) while a thread
// waits on the board.
constexpr int kSpinsPerClockRead = 64;

}  // namespace

WorkerTeam::WorkerTeam(int workers) : workers_(workers) {}

WorkerTeam::~WorkerTeam() = default;

std::int64_t WorkerTeam::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WorkerTeam::Run(Eigen::ThreadPoolInterface& pool, int tiles, int helpers,
                     TileFunction function, void* context) {
  if (tiles <= 0) return;
  helpers = std::min({helpers, tiles - 1, workers_});
  Slot* slot = nullptr;
  if (helpers > 0) {
    for (Slot& candidate : slots_) {
      int expected = kFree;
      if (candidate.state.compare_exchange_strong(expected, kFilling)) {
        slot = &candidate;
        break;
      }
    }
  }
  if (slot == nullptr) {  // alone: no helpers wanted, or the board is full
    for (int i = 0; i < tiles; ++i) function(context, i);
    return;
  }

  slot->tiles = tiles;
  slot->function = function;
  slot->context = context;
  slot->next.store(0);
  slot->generation.fetch_add(1);
  slot->state.store(kOpen);
  lastPostTime_.store(Now());
  posts_.fetch_add(1);

  // Wake as many workers as the board lacks; those on it, or on their way, join by
  // themselves.
  int present = present_.load();
  while (present < helpers && !present_.compare_exchange_weak(present, helpers)) {
  }
  for (int i = present; i < helpers; ++i) pool.Schedule([this] { Linger(); });

  for (int i; (i = slot->next.fetch_add(1)) < tiles;) function(context, i);
  slot->state.store(kClosed);
  // Workers still inside finish a tile of this call each; spin, but give the core
  // away now and then in case one of them is waiting for it.
  for (int spins = 1; slot->inside.load() > 0; ++spins) {
    velunor::CpuRelax();
    if (spins % kSpinsPerClockRead == 0) std::this_thread::yield();
  }
  slot->state.store(kFree);
}

bool WorkerTeam::HelpWith(Slot& slot, std::uint32_t generation) {
  slot.inside.fetch_add(1);
  bool ran = false;
  if (slot.state.load() == kOpen && slot.generation.load() == generation) {
    const int tiles = slot.tiles;
    for (int i; (i = slot.next.fetch_add(1)) < tiles;) {
      slot.function(slot.context, i);
      ran = true;
    }
  }
  slot.inside.fetch_sub(1);
  return ran;
}

void WorkerTeam::Linger() {
  const std::int64_t linger =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kLingerTime).count();
  for (;;) {
    const std::uint64_t seen = posts_.load();
    for (Slot& slot : slots_) {
      if (slot.state.load() != kOpen) continue;
      HelpWith(slot, slot.generation.load());
    }
    // Spin until something new is posted or the board has been quiet long enough.
    bool posted = false;
    while (!posted) {
      for (int i = 0; i < kSpinsPerClockRead && !posted; ++i) {
        velunor::CpuRelax();
        posted = posts_.load(std::memory_order_relaxed) != seen;
      }
      if (posted) break;
      if (Now() - lastPostTime_.load() > linger) {
        present_.fetch_sub(1);
        return;
      }
      // Where the machine has more runnable threads than cores, a spinning worker
      // must not keep the caller or a busy worker from its core.
      std::this_thread::yield();
    }
  }
}

}  // namespace xla
