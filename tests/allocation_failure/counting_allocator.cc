/*
 * Replaces the global operators new and delete so that a test can count allocations, make a chosen
 * one fail and log released addresses. The new forms go through Allocate and the delete forms
 * through Release, which share the counters. Arm starts a counted stretch and Disarm ends it,
 * returning the count, while the number of live blocks is kept throughout. The state is atomic
 * because any thread may allocate.
 */
#include "counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/aligned_malloc.h"

namespace velunor::allocation {
namespace {

// These start from constants, so they are ready for allocations made before main.
std::atomic<bool> armed{false};
std::atomic<long> counted{0};
// Number of the allocation to fail, counted from 0; -1 matches none.
std::atomic<long> failing{-1};
std::atomic<long> live{0};
std::atomic<const void**> releaseLog{nullptr};
std::atomic<std::size_t> releaseCapacity{0};
std::atomic<std::size_t> releases{0};

bool ShouldFail() {
  if (!armed.load(std::memory_order_relaxed)) return false;
  // fetch_add returns the count before this allocation, so failing = 2 refuses the third. Later
  // ones succeed again, and the refused one is counted too: Disarm returns more than 2 exactly
  // when it was reached.
  return counted.fetch_add(1) == failing.load(std::memory_order_relaxed);
}

// Blocks that malloc does not align enough come from the aligned heap, and go back there.
bool OverAligned(std::size_t alignment) { return alignment > alignof(std::max_align_t); }

void* Allocate(std::size_t bytes, std::size_t alignment) {
  if (ShouldFail()) return nullptr;
  // operator new must return a non-null pointer even for 0 bytes, while malloc(0) may return null,
  // which would pass for a failure.
  if (bytes == 0) bytes = 1;
  void* p = OverAligned(alignment) ? platform::AlignedMalloc(bytes, alignment) : std::malloc(bytes);
  // A refused or failed allocation does not change the live count.
  if (p != nullptr) live.fetch_add(1);
  return p;
}

void* AllocateOrThrow(std::size_t bytes, std::size_t alignment) {
  void* p = Allocate(bytes, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Release(void* p, std::size_t alignment = 0) noexcept {
  if (p == nullptr) return;
  live.fetch_sub(1);
  if (const void** log = releaseLog.load()) {
    // Each release claims its own slot, so threads do not overwrite one another. Counting goes on
    // past the capacity, which lets the caller see that the log was too small.
    const std::size_t slot = releases.fetch_add(1);
    if (slot < releaseCapacity.load()) log[slot] = p;
  }
  // Must choose the same heap as Allocate did, so a block has to be deleted with the alignment it
  // was allocated with.
  if (OverAligned(alignment)) {
    platform::AlignedMallocFree(p);
  } else {
    std::free(p);
  }
}

}  // namespace

void Arm(long failingAllocation) {
  counted = 0;
  failing = failingAllocation;
  armed = true;
}

long Disarm() {
  armed = false;
  return counted.load();
}

// Counts from program start, armed or not, so compare two readings.
long LiveAllocations() { return live.load(); }

void StartLoggingReleases(const void** log, std::size_t capacity) {
  releases = 0;
  releaseCapacity = capacity;
  // Set last: a release that sees the log also sees its capacity and the zeroed count. The array
  // must stay valid until logging stops.
  releaseLog = log;
}

std::size_t StopLoggingReleases() {
  releaseLog = nullptr;
  return releases.load();
}

}  // namespace velunor::allocation

using velunor::allocation::Allocate;
using velunor::allocation::AllocateOrThrow;
using velunor::allocation::Release;

// The unaligned forms pass 0, which selects malloc, as Release's default does.
void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
// The nothrow forms hand the null of a refused allocation to the caller.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The size is not needed, as the heap finds the block by its address.
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t a) noexcept { Release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { Release(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { Release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { Release(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  Release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  Release(p, static_cast<std::size_t>(a));
}
