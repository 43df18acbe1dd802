// Aligned blocks through the C runtime's _aligned_malloc, which free cannot release.
#include "platform/aligned_malloc.h"

#include <malloc.h>

namespace velunor::platform {

void* AlignedMalloc(std::size_t bytes, std::size_t alignment) noexcept { return _aligned_malloc(bytes, alignment); }

void AlignedMallocFree(void* block) noexcept { _aligned_free(block); }

}  // namespace velunor::platform
