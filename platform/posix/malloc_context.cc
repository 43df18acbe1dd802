// ELF thread-local storage: where the C library allocates a thread's block, it does so
// with its own malloc, which the wrapper does not see.
#include "platform/malloc_context.h"

namespace velunor::platform {
namespace {

thread_local void* context = nullptr;

}  // namespace

void* ThreadMallocContext() { return context; }

void SetThreadMallocContext(void* value) { context = value; }

}  // namespace velunor::platform
