// Resources of the process: its handle count, its working set after _heapmin has
// returned the heap's free pages, and its virtual memory regions by allocation.
#include "platform/process_resources.h"

#include <windows.h>
#include <psapi.h>
#include <malloc.h>

namespace velunor::platform {

int OpenDescriptorCount() {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

std::size_t ResidentBytes() {
  _heapmin();
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

int MappingCount() {
  // One per allocation (a VirtualAlloc reservation, a mapped view or a loaded image),
  // however many regions of different protection it has.
  int count = 0;
  const void* previousBase = nullptr;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State != MEM_FREE && region.AllocationBase != previousBase) ++count;
    previousBase = region.AllocationBase;
  }
  return count;
}

bool IsMapped(const std::string& path) {
  // A library's image stays mapped exactly as long as it is loaded.
  HMODULE module = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) != 0;
}

}  // namespace velunor::platform
