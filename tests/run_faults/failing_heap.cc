#include "failing_heap.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

// The linker's bounds of this executable's code.
extern "C" char __executable_start;
extern "C" char etext;

namespace velunor::heap {
namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);
using PosixMemalign = int (*)(void**, std::size_t, std::size_t);
using AlignedAlloc = void* (*)(std::size_t, std::size_t);

struct RealHeap {
  Malloc malloc = nullptr;
  Calloc calloc = nullptr;
  Realloc realloc = nullptr;
  Free free = nullptr;
  PosixMemalign posixMemalign = nullptr;
  AlignedAlloc alignedAlloc = nullptr;
  AlignedAlloc memalign = nullptr;
};

// What the symbol lookup itself asks for before the real functions are known.
alignas(64) unsigned char bootstrap[1 << 16];
std::atomic<std::size_t> bootstrapUsed{0};

bool InBootstrap(const void* p) {
  return p >= static_cast<const void*>(bootstrap) && p < static_cast<const void*>(bootstrap + sizeof bootstrap);
}

void* BootstrapAllocate(std::size_t bytes) {
  const std::size_t rounded = (bytes + 63) / 64 * 64;
  const std::size_t at = bootstrapUsed.fetch_add(rounded);
  return at + rounded <= sizeof bootstrap ? bootstrap + at : nullptr;
}

thread_local bool resolving = false;

const RealHeap* Real() {
  static RealHeap* heap = [] {
    resolving = true;
    static RealHeap found;
    found.malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    found.calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    found.realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    found.free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    found.posixMemalign = reinterpret_cast<PosixMemalign>(dlsym(RTLD_NEXT, "posix_memalign"));
    found.alignedAlloc = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "aligned_alloc"));
    found.memalign = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "memalign"));
    resolving = false;
    return &found;
  }();
  return heap;
}

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> own{0};
std::atomic<long> failing{-1};
constexpr long kKeptCallers = 1 << 14;
const void* keptCallers[kKeptCallers];

// Counts one allocation made from `caller`; true when it is to fail.
bool Fails(const void* caller) {
  if (!armed.load(std::memory_order_relaxed)) return false;
  if (caller >= static_cast<const void*>(&__executable_start) && caller < static_cast<const void*>(&etext))
    own.fetch_add(1, std::memory_order_relaxed);
  const long number = counted.fetch_add(1, std::memory_order_relaxed);
  if (number < kKeptCallers) keptCallers[number] = caller;
  return number == failing.load(std::memory_order_relaxed);
}

void* AllocateFor(const void* caller, std::size_t bytes, std::size_t alignment) {
  if (Fails(caller)) return nullptr;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) return Real()->malloc(bytes == 0 ? 1 : bytes);
  return Real()->posixMemalign(&p, alignment, bytes == 0 ? 1 : bytes) == 0 ? p : nullptr;
}

void* NewFor(const void* caller, std::size_t bytes, std::size_t alignment) {
  void* p = AllocateFor(caller, bytes, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void Arm(long failingAllocation) {
  counted = 0;
  own = 0;
  failing = failingAllocation;
  armed = true;
}

Counts Disarm() {
  armed = false;
  return {counted.load(), own.load()};
}

long Callers(const void** callers, long capacity) {
  const long kept = std::min({counted.load(), kKeptCallers, capacity});
  for (long i = 0; i < kept; ++i) callers[i] = keptCallers[i];
  return kept;
}

}  // namespace velunor::heap

using velunor::heap::AllocateFor;
using velunor::heap::NewFor;

// The build hides symbols by default; these must be seen by every shared library.
#pragma GCC visibility push(default)

extern "C" {

void* malloc(std::size_t bytes) {
  if (velunor::heap::resolving) return velunor::heap::BootstrapAllocate(bytes);
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->malloc(bytes);
}

void* calloc(std::size_t count, std::size_t size) {
  if (velunor::heap::resolving) return velunor::heap::BootstrapAllocate(count * size);  // zeroed static memory
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->calloc(count, size);
}

void* realloc(void* p, std::size_t bytes) {
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->realloc(p, bytes);
}

void free(void* p) {
  if (p == nullptr || velunor::heap::InBootstrap(p)) return;
  velunor::heap::Real()->free(p);
}

int posix_memalign(void** p, std::size_t alignment, std::size_t bytes) {
  if (velunor::heap::Fails(__builtin_return_address(0))) return ENOMEM;
  return velunor::heap::Real()->posixMemalign(p, alignment, bytes);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->alignedAlloc(alignment, bytes);
}

void* memalign(std::size_t alignment, std::size_t bytes) {
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->memalign(alignment, bytes);
}

}  // extern "C"

// operator new is replaced too, so that an allocation is charged to the code that
// asked for it rather than to the C++ runtime's operator new.
void* operator new(std::size_t n) { return NewFor(__builtin_return_address(0), n, 0); }
void* operator new[](std::size_t n) { return NewFor(__builtin_return_address(0), n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateFor(__builtin_return_address(0), n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return AllocateFor(__builtin_return_address(0), n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return NewFor(__builtin_return_address(0), n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return NewFor(__builtin_return_address(0), n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateFor(__builtin_return_address(0), n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateFor(__builtin_return_address(0), n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }

#pragma GCC visibility pop
