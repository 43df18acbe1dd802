// Aligned blocks straight from the system's heap, beside the C++ allocation of
// aligned_allocation.h: for code that replaces the global operator new and so cannot
// call it.
#pragma once

#include <cstddef>

namespace velunor::platform {

// `bytes` at a multiple of `alignment` (a power of two, at least the size of a
// pointer), or null when memory is exhausted.
void* AlignedMalloc(std::size_t bytes, std::size_t alignment) noexcept;

// Releases a block of AlignedMalloc; null is ignored.
void AlignedMallocFree(void* block) noexcept;

}  // namespace velunor::platform
