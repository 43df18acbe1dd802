// Platform specifics of the library, kept in one place so that another platform
// (a Windows DLL, say) needs changes here only: the export attribute of the six C
// functions and aligned heap allocation.
#pragma once

#include <cstddef>
#include <new>

#if defined(_WIN32)
#define VELUNOR_EXPORT extern "C" __declspec(dllexport)
#else
#define VELUNOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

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
