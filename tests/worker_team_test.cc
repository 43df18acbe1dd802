// The worker team: every tile of a call runs exactly once whoever runs it, callers
// of several threads share the board without waiting for each other's work, a caller
// finishes alone when every worker is held elsewhere, workers do join calls, and a
// team that is not called leaves the processor idle again.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "xla/team_thread_pool.h"

namespace {

using Pool = xla::TeamThreadPool<Eigen::StlThreadEnvironment>;
using Clock = std::chrono::steady_clock;

// Calls ForEach and checks that each tile ran once.
void ExpectEveryTileOnce(Pool& pool, int tiles, int helpers, const std::string& where) {
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tiles));
  auto tile = [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); };
  pool.ForEach(pool, tiles, helpers, tile);
  for (int i = 0; i < tiles; ++i) ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << where << " tile " << i;
}

TEST(WorkerTeam, RunsEveryTileExactlyOnce) {
  struct Case {
    int workers, tiles, helpers;
  };
  const Case cases[] = {
      // no helpers, or nothing to share
      {1, 1, 0}, {1, 7, 0}, {4, 1, 3}, {4, 0, 3},
      // fewer tiles than helpers, as many, many more
      {4, 2, 3}, {4, 4, 3}, {4, 97, 3},
      // more helpers asked for than the pool has
      {3, 50, 8}, {15, 200, 14},
  };
  for (const Case& c : cases) {
    Pool pool(c.workers, /*allowSpinning=*/true);
    const std::string where = std::to_string(c.workers) + " workers, " + std::to_string(c.tiles) +
                              " tiles, " + std::to_string(c.helpers) + " helpers";
    // Repeated calls meet workers still on the board from the call before.
    for (int repeat = 0; repeat < 20; ++repeat) ExpectEveryTileOnce(pool, c.tiles, c.helpers, where);
  }
}

TEST(WorkerTeam, CallersOfSeveralThreadsShareTheBoard) {
  Pool pool(4, /*allowSpinning=*/true);
  // More callers than call slots: the ones that find the board full run alone.
  constexpr int kCallers = 2 * xla::WorkerTeam::kCallSlots;
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int call = 0; call < 200; ++call) {
        const int tiles = 1 + (call * 7 + c) % 23;
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tiles));
        auto tile = [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); };
        pool.ForEach(pool, tiles, 3, tile);
        for (const std::atomic<int>& r : runs)
          if (r.load() != 1) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(WorkerTeam, CallerFinishesAloneWhileEveryWorkerIsHeld) {
  Pool pool(2, /*allowSpinning=*/true);
  std::atomic<bool> release{false};
  std::atomic<int> held{0};
  for (int i = 0; i < 2; ++i) {
    pool.Schedule([&] {
      held.fetch_add(1);
      while (!release.load()) std::this_thread::yield();
    });
  }
  while (held.load() < 2) std::this_thread::yield();
  ExpectEveryTileOnce(pool, 16, 2, "every worker held");
  release.store(true);
}

TEST(WorkerTeam, WorkersJoinACall) {
  Pool pool(3, /*allowSpinning=*/true);
  // Each tile waits (boundedly) until two tiles are running at once, which only a
  // worker beside the caller can make happen.
  std::atomic<int> running{0};
  std::atomic<bool> met{false};
  auto tile = [&](int) {
    running.fetch_add(1);
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    while (!met.load() && Clock::now() < giveUp) {
      if (running.load() >= 2) met.store(true);
    }
    running.fetch_sub(1);
  };
  pool.ForEach(pool, 2, 2, tile);
  EXPECT_TRUE(met.load());
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

TEST(WorkerTeam, WorkersStopSpinningSoonAfterTheLastCall) {
  Pool pool(4, /*allowSpinning=*/true);
  auto tile = [](int) {};
  for (int call = 0; call < 100; ++call) pool.ForEach(pool, 8, 3, tile);
  // Well past the linger time and Eigen's own short spin, the workers are parked:
  // over a quiet tenth of a second the process uses hardly any processor time, where
  // four spinning workers would use four tenths.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double before = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(ProcessCpuSeconds() - before, 0.02);
}

TEST(WorkerTeam, IsFoundFromItsPoolOnly) {
  Pool pool(3, /*allowSpinning=*/true);
  Eigen::ThreadPoolInterface* asInterface = &pool;
  EXPECT_EQ(xla::TeamOf(asInterface), static_cast<xla::WorkerTeam*>(&pool));
  Eigen::ThreadPool plain(2);
  EXPECT_EQ(xla::TeamOf(&plain), nullptr);
}

}  // namespace
