// The memory of Eigen's thread pool's own bookkeeping (a task queue per worker, the
// waiters, each thread count's steal order), reserved before the pool is built.
// Eigen allocates it with malloc inside the pool's constructor and uses what it gets
// unchecked, so a heap that runs out there would become a crash. The library is
// linked with malloc wrapped (-Wl,--wrap=malloc, see CMakeLists.txt): while a
// PoolBookkeeping serves on a thread, the malloc calls of the library's own code on
// that thread get the blocks reserved beforehand, whose failure was seen as
// std::bad_alloc before the pool began. The blocks are ordinary heap blocks, which
// the pool frees as it always does; a request that no reserved block fits goes to
// the heap as before.
#pragma once

#include <cstddef>
#include <vector>

namespace velunor {

class PoolBookkeeping {
 public:
  // Reserves a block for each request of `requestBytes` (their order is the order in
  // which the pool is expected to ask) and serves them on the calling thread until
  // StopServing. Throws std::bad_alloc when the heap cannot provide them.
  explicit PoolBookkeeping(const std::vector<std::size_t>& requestBytes);
  // Stops serving and releases the blocks that were not taken.
  ~PoolBookkeeping();
  PoolBookkeeping(const PoolBookkeeping&) = delete;
  PoolBookkeeping& operator=(const PoolBookkeeping&) = delete;

  void StopServing();

  // A reserved block of at least `bytes` not yet taken, or null.
  void* Take(std::size_t bytes);

 private:
  struct Block {
    void* memory;
    std::size_t bytes;
  };
  std::vector<Block> blocks_;
  std::size_t next_ = 0;
};

}  // namespace velunor
