// What the calling process holds besides its threads: open descriptors, resident
// memory and memory mappings, read from /proc/self.
#pragma once

#include <cstddef>
#include <string>

namespace velunor::testing {

// Open file descriptors, not counting the one this count itself opens.
int OpenDescriptorCount();

// Resident memory (VmRSS) in bytes, once the allocator has handed back the free pages
// it keeps for reuse (malloc_trim): what remains is memory in use, and the weights'
// pages that runs have read.
std::size_t ResidentBytes();

// Lines of /proc/self/maps: one per mapping.
int MappingCount();

// Whether any mapping is of the file at `path`.
bool IsMapped(const std::string& path);

}  // namespace velunor::testing
