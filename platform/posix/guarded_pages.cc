// Guard pages through mmap and mprotect.
#include "platform/guarded_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace velunor::platform {

GuardedPages::GuardedPages(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, then adds the guard page: with 4096-byte pages, 5000 bytes map 8192
  // + 4096 = 12288.
  mappedBytes_ = (bytes + page - 1) / page * page + page;
  void* mapping = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  mapping_ = static_cast<unsigned char*>(mapping);
  if (mprotect(mapping_ + mappedBytes_ - page, page, PROT_NONE) != 0) {
    munmap(mapping_, mappedBytes_);
    throw std::bad_alloc();
  }
  // The data ends where the guard begins, so touching one byte past it faults; its start is
  // aligned only as `bytes` allows.
  data_ = mapping_ + mappedBytes_ - page - bytes;
}

GuardedPages::~GuardedPages() { munmap(mapping_, mappedBytes_); }

}  // namespace velunor::platform
