/*
 * Puts this executable's malloc family and operator new in front of the process's real heap, so
 * that a test can number allocations and make a chosen one fail. A request goes through Fails,
 * which while armed counts it, keeps its caller and compares its number with the chosen one;
 * unless it is to fail, it goes on to the function table that Real fills through dlsym. Memory
 * that the lookup itself asks malloc or calloc for comes from a static buffer instead. Arm resets
 * the counters that Fails updates, and they stay readable through Callers after Disarm, until the
 * next Arm.
 */
#include "failing_heap.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

// The linker's bounds of this executable's code.
extern "C" char __executable_start;
// Only the addresses of these two symbols matter: Fails compares callers with them and never reads
// the chars.
extern "C" char etext;

// The sanitizers' runtime allocates before its own checks can run, so the heap
// functions and what they call carry none.
#define VELUNOR_UNCHECKED __attribute__((no_sanitize("address", "undefined")))

namespace velunor::heap {
namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);
using PosixMemalign = int (*)(void**, std::size_t, std::size_t);
using AlignedAlloc = void* (*)(std::size_t, std::size_t);

// The definitions that follow this executable's own in the lookup order (RTLD_NEXT). Calling
// through this table rather than by name keeps a forwarded request from entering the replacements
// below again and being counted twice.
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
// Offset of the next free byte. It only grows, since free ignores bootstrap blocks.
std::size_t bootstrapUsed = 0;

VELUNOR_UNCHECKED bool InBootstrap(const void* p) {
  return p >= static_cast<const void*>(bootstrap) && p < static_cast<const void*>(bootstrap + sizeof bootstrap);
}

// Hands out memory in 64-byte steps, so that blocks keep the buffer's alignment: a request for 100
// bytes takes (100 + 63) / 64 * 64 = 128. The atomic add gives each caller its own range, and a
// range that would end past the buffer's 65536 bytes gives null.
VELUNOR_UNCHECKED void* BootstrapAllocate(std::size_t bytes) {
  const std::size_t rounded = (bytes + 63) / 64 * 64;
  const std::size_t at = __atomic_fetch_add(&bootstrapUsed, rounded, __ATOMIC_RELAXED);
  return at + rounded <= sizeof bootstrap ? bootstrap + at : nullptr;
}

// True only while this thread is inside Real's lookups. malloc and calloc test it before Fails, so
// those requests are not counted.
thread_local bool resolving = false;

RealHeap real;

// Resolved at the first allocation of the process, which comes before any thread.
VELUNOR_UNCHECKED const RealHeap* Real() {
  if (real.malloc == nullptr) {
    resolving = true;
    real.calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    real.realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    real.free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    real.posixMemalign = reinterpret_cast<PosixMemalign>(dlsym(RTLD_NEXT, "posix_memalign"));
    real.alignedAlloc = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "aligned_alloc"));
    real.memalign = reinterpret_cast<AlignedAlloc>(dlsym(RTLD_NEXT, "memalign"));
    // Stored last, because a non-null malloc is what marks the table as filled.
    real.malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
  }
  return &real;
}

// Plain words with the compiler's atomic operations: std::atomic's members may be
// out-of-line functions that the sanitizers check.
bool armed = false;
long counted = 0;
long own = 0;
// Numbers start at 0, so -1 matches no allocation.
long failing = -1;
// Allocations past the first 16384 are still counted, but their callers are not kept.
constexpr long kKeptCallers = 1 << 14;
const void* keptCallers[kKeptCallers];

// Counts one allocation made from `caller`; true when it is to fail, with errno set
// as the C library's own heap sets it (glibc's thread start asserts on it).
VELUNOR_UNCHECKED bool Fails(const void* caller) {
  if (!__atomic_load_n(&armed, __ATOMIC_ACQUIRE)) return false;
  if (caller >= static_cast<const void*>(&__executable_start) && caller < static_cast<const void*>(&etext))
    __atomic_fetch_add(&own, 1, __ATOMIC_RELAXED);
  // The add hands each number to a single thread, so at most one request per Arm fails and each
  // slot of keptCallers has one writer.
  const long number = __atomic_fetch_add(&counted, 1, __ATOMIC_RELAXED);
  if (number < kKeptCallers) keptCallers[number] = caller;
  if (number != __atomic_load_n(&failing, __ATOMIC_RELAXED)) return false;
  errno = ENOMEM;
  return true;
}

// Serves the operator new forms. The caller is passed in because a return address taken here would
// lie in this file's operator, not in the code that asked. An alignment of 0 stands for no special
// request and goes to the real malloc.
VELUNOR_UNCHECKED void* AllocateFor(const void* caller, std::size_t bytes, std::size_t alignment) {
  if (Fails(caller)) return nullptr;
  void* p = nullptr;
  // operator new must give a non-null pointer even for 0 bytes, while malloc(0) may give null,
  // which NewFor would take for a failure; hence the 1.
  if (alignment <= alignof(std::max_align_t)) return Real()->malloc(bytes == 0 ? 1 : bytes);
  return Real()->posixMemalign(&p, alignment, bytes == 0 ? 1 : bytes) == 0 ? p : nullptr;
}

VELUNOR_UNCHECKED void* NewFor(const void* caller, std::size_t bytes, std::size_t alignment) {
  void* p = AllocateFor(caller, bytes, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void Arm(long failingAllocation) {
  __atomic_store_n(&counted, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&own, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&failing, failingAllocation, __ATOMIC_RELAXED);
  // Stored last, with release order, to pair with the acquire load in Fails: a thread that sees
  // the heap armed also sees the zeroed counters and the new failing number.
  __atomic_store_n(&armed, true, __ATOMIC_RELEASE);
}

Counts Disarm() {
  __atomic_store_n(&armed, false, __ATOMIC_SEQ_CST);
  return {__atomic_load_n(&counted, __ATOMIC_SEQ_CST), __atomic_load_n(&own, __ATOMIC_SEQ_CST)};
}

long Callers(const void** callers, long capacity) {
  // With 20000 allocations counted and room for 30000, 16384 addresses are copied. A result below
  // the count from Disarm tells the caller that the list is cut short.
  const long kept = std::min({__atomic_load_n(&counted, __ATOMIC_SEQ_CST), kKeptCallers, capacity});
  for (long i = 0; i < kept; ++i) callers[i] = keptCallers[i];
  return kept;
}

}  // namespace velunor::heap

using velunor::heap::AllocateFor;
using velunor::heap::NewFor;

// The build hides symbols by default; these must be seen by every shared library.
#pragma GCC visibility push(default)

extern "C" {

VELUNOR_UNCHECKED void* malloc(std::size_t bytes) {
  // Must come before Real: dlsym may allocate, and going to Real at that point would start the
  // lookup again.
  if (velunor::heap::resolving) return velunor::heap::BootstrapAllocate(bytes);
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->malloc(bytes);
}

VELUNOR_UNCHECKED void* calloc(std::size_t count, std::size_t size) {
  if (velunor::heap::resolving) return velunor::heap::BootstrapAllocate(count * size);  // zeroed static memory
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->calloc(count, size);
}

VELUNOR_UNCHECKED void* realloc(void* p, std::size_t bytes) {
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->realloc(p, bytes);
}

VELUNOR_UNCHECKED void free(void* p) {
  // Bootstrap blocks did not come from the real heap, so its free must not see them; they are not
  // reused.
  if (p == nullptr || velunor::heap::InBootstrap(p)) return;
  velunor::heap::Real()->free(p);
}

VELUNOR_UNCHECKED int posix_memalign(void** p, std::size_t alignment, std::size_t bytes) {
  // posix_memalign reports failure by its return value, and *p stays as it was.
  if (velunor::heap::Fails(__builtin_return_address(0))) return ENOMEM;
  return velunor::heap::Real()->posixMemalign(p, alignment, bytes);
}

VELUNOR_UNCHECKED void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->alignedAlloc(alignment, bytes);
}

VELUNOR_UNCHECKED void* memalign(std::size_t alignment, std::size_t bytes) {
  if (velunor::heap::Fails(__builtin_return_address(0))) return nullptr;
  return velunor::heap::Real()->memalign(alignment, bytes);
}

}  // extern "C"

// operator new is replaced too, so that an allocation is charged to the code that
// asked for it rather than to the C++ runtime's operator new.
void* operator new(std::size_t n) { return NewFor(__builtin_return_address(0), n, 0); }
void* operator new[](std::size_t n) { return NewFor(__builtin_return_address(0), n, 0); }
// The nothrow forms pass on the null from AllocateFor, where the plain forms throw through NewFor.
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
// The delete forms can ignore size and alignment: AllocateFor takes its memory from the real
// malloc or posix_memalign, and free accepts blocks of both.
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
