// Aligned heap allocation, the one allocation primitive every layer uses, kept in the
// platform layer so that another platform's heap needs changes here only.
#pragma once

#include <cstddef>
#include <new>

namespace velunor {

// Aligned allocation that reports exhausted memory as std::bad_alloc, never as a
// null pointer, so no caller can hand out slices of a block that does not exist.
// Goes through the aligned global operator new, which a test binary may replace.
inline void* AlignedAllocate(std::size_t bytes, std::size_t alignment) {
  return ::operator new(bytes, std::align_val_t(alignment));
}

inline void AlignedFree(void* block, std::size_t alignment) noexcept {
  ::operator delete(block, std::align_val_t(alignment));
}

}  // namespace velunor
