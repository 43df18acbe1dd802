#include "runtime/pool_bookkeeping.h"

#include <cstdlib>
#include <new>

#include "platform/malloc_context.h"

// The linker's names around the wrapped malloc: every call of malloc from the
// library's own objects reaches __wrap_malloc, and __real_malloc is the heap's.
extern "C" void* __real_malloc(std::size_t bytes);
extern "C" void* __wrap_malloc(std::size_t bytes);

namespace velunor {

PoolBookkeeping::PoolBookkeeping(const std::vector<std::size_t>& requestBytes) {
  blocks_.reserve(requestBytes.size());
  for (std::size_t bytes : requestBytes) {
    void* memory = __real_malloc(bytes);
    if (memory == nullptr) {
      for (const Block& block : blocks_) std::free(block.memory);
      throw std::bad_alloc();
    }
    blocks_.push_back({memory, bytes});
  }
  platform::SetThreadMallocContext(this);
}

PoolBookkeeping::~PoolBookkeeping() {
  StopServing();
  for (const Block& block : blocks_) std::free(block.memory);
}

void PoolBookkeeping::StopServing() {
  if (platform::ThreadMallocContext() == this) platform::SetThreadMallocContext(nullptr);
}

void* PoolBookkeeping::Take(std::size_t bytes) {
  // Requests come in the expected order; any untaken block that fits serves otherwise.
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    Block& block = blocks_[(next_ + i) % blocks_.size()];
    if (block.memory == nullptr || block.bytes < bytes) continue;
    void* memory = block.memory;
    block.memory = nullptr;
    next_ = (next_ + i + 1) % blocks_.size();
    return memory;
  }
  return nullptr;
}

}  // namespace velunor

extern "C" void* __wrap_malloc(std::size_t bytes) {
  if (auto* bookkeeping = static_cast<velunor::PoolBookkeeping*>(velunor::platform::ThreadMallocContext())) {
    if (void* memory = bookkeeping->Take(bytes)) return memory;
  }
  return __real_malloc(bytes);
}
