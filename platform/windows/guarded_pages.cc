// Guard pages through VirtualAlloc and VirtualProtect.
#include "platform/guarded_pages.h"

#include <windows.h>

#include <new>

namespace velunor::platform {

GuardedPages::GuardedPages(std::size_t bytes) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  // Whole pages for the data plus one for the guard. Zero bytes map the guard alone, and data_
  // then points at its start.
  mappedBytes_ = (bytes + page - 1) / page * page + page;
  void* mapping = VirtualAlloc(nullptr, mappedBytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping == nullptr) throw std::bad_alloc();
  mapping_ = static_cast<unsigned char*>(mapping);
  DWORD previous = 0;
  if (!VirtualProtect(mapping_ + mappedBytes_ - page, page, PAGE_NOACCESS, &previous)) {
    // The destructor does not run for a constructor that throws, so the mapping is released here.
    VirtualFree(mapping_, 0, MEM_RELEASE);
    throw std::bad_alloc();
  }
  data_ = mapping_ + mappedBytes_ - page - bytes;
}

// MEM_RELEASE requires size 0 and the address that VirtualAlloc returned.
GuardedPages::~GuardedPages() { VirtualFree(mapping_, 0, MEM_RELEASE); }

}  // namespace velunor::platform
