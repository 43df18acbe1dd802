// What the calling process holds besides its threads: open handles, resident memory
// and memory mappings, as the operating system counts them, for the tests that check
// that voices and library loads leave nothing behind.
#pragma once

#include <cstddef>
#include <string>

namespace velunor::platform {

// Open file descriptors (Windows: handles), not counting one this count itself opens.
int OpenDescriptorCount();

// Resident memory in bytes, once the C heap has handed back the free pages it keeps for
// reuse: what remains is memory in use, and the weights' pages that runs have read.
std::size_t ResidentBytes();

// Memory mappings of the process (Windows: regions reserved together).
int MappingCount();

// Whether the file at `path` is mapped into the process.
bool IsMapped(const std::string& path);

}  // namespace velunor::platform
