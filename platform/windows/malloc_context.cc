// A TLS slot of the system's own, taken on first use without a lock or an allocation
// (and never given back: one slot per process).
#include "platform/malloc_context.h"

#include <windows.h>

#include <atomic>

namespace velunor::platform {
namespace {

std::atomic<DWORD> slot{TLS_OUT_OF_INDEXES};

DWORD Slot() {
  DWORD current = slot.load(std::memory_order_acquire);
  if (current != TLS_OUT_OF_INDEXES) return current;
  const DWORD fresh = TlsAlloc();
  if (slot.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return fresh;
  TlsFree(fresh);
  return current;
}

}  // namespace

void* ThreadMallocContext() {
  const DWORD index = Slot();
  return index != TLS_OUT_OF_INDEXES ? TlsGetValue(index) : nullptr;
}

void SetThreadMallocContext(void* context) {
  const DWORD index = Slot();
  if (index != TLS_OUT_OF_INDEXES) TlsSetValue(index, context);
}

}  // namespace velunor::platform
