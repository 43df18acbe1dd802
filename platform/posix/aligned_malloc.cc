// Aligned blocks through posix_memalign, released by free.
#include "platform/aligned_malloc.h"

#include <cstdlib>

namespace velunor::platform {

void* AlignedMalloc(std::size_t bytes, std::size_t alignment) noexcept {
  void* block = nullptr;
  return posix_memalign(&block, alignment, bytes) == 0 ? block : nullptr;
}

void AlignedMallocFree(void* block) noexcept { std::free(block); }

}  // namespace velunor::platform
