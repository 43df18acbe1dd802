// One pointer per thread that a malloc wrapper may read: reading or setting it never
// allocates. A C++ thread_local cannot serve where the compiler emulates thread-local
// storage (MinGW-w64): the emulation allocates each thread's block with malloc on
// first use, which would call the wrapper again.
#pragma once

namespace velunor::platform {

// The calling thread's pointer; null until it sets one.
void* ThreadMallocContext();

void SetThreadMallocContext(void* context);

}  // namespace velunor::platform
