// This binary's heap, seen through its own malloc family and global operator new,
// which forward to the process's real allocator: counts allocations while armed,
// fails a chosen one (null, or std::bad_alloc from operator new), and tells
// allocations that the binary's own code makes (the library is linked into it)
// from those of the shared libraries it uses (the GEMM library above all).
#pragma once

namespace velunor::heap {

struct Counts {
  long all;
  long own;  // made by code of this executable
};

// From now on count allocations; the one with number `failing` (0-based, in the
// order the threads reach the heap) fails. -1 fails none.
void Arm(long failing);
// Stops counting and failing; returns the counts since Arm.
Counts Disarm();

// The code addresses that made the first allocations since Arm (at most `capacity`
// are kept); the number kept.
long Callers(const void** callers, long capacity);

}  // namespace velunor::heap
