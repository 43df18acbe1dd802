// Memory that ends exactly where an inaccessible page begins, so that touching one
// byte past the end faults: for the tests that check how far the library reads and
// writes a host's buffers.
#pragma once

#include <cstddef>

namespace velunor::platform {

class GuardedPages {
 public:
  // `bytes` usable bytes, the last of them just before the guard page; throws
  // std::bad_alloc when the pages cannot be had.
  explicit GuardedPages(std::size_t bytes);
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  unsigned char* data() const { return data_; }

 private:
  unsigned char* mapping_;
  std::size_t mappedBytes_;
  unsigned char* data_;
};

}  // namespace velunor::platform
