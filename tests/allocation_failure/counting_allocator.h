// This binary's replacement of the global operator new and delete: counts
// allocations, fails a chosen one, and can log the order of releases.
#pragma once

#include <cstddef>

namespace velunor::allocation {

// From now on count allocations; the one with number `failing` (0-based) throws
// std::bad_alloc (a nothrow form returns null). -1 fails none.
void Arm(long failing);
// Stop counting and failing; returns the number of allocations since Arm.
long Disarm();
// Allocations made and not yet released, over the whole process life.
long LiveAllocations();
// Logs every released pointer, in order, into `log` until StopLoggingReleases.
void StartLoggingReleases(const void** log, std::size_t capacity);
std::size_t StopLoggingReleases();

}  // namespace velunor::allocation
