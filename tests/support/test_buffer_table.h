// A buffer table of the tests' own: 64-byte aligned buffers at the given indices,
// null entries elsewhere (as constant buffers are), for calling an *Evaluate
// function directly.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace velunor::testing {

class TestBufferTable {
 public:
  struct Buffer {
    int index;
    std::size_t bytes;
  };

  TestBufferTable(int entries, std::initializer_list<Buffer> buffers);
  ~TestBufferTable();
  TestBufferTable(const TestBufferTable&) = delete;
  TestBufferTable& operator=(const TestBufferTable&) = delete;

  void** table() { return table_.data(); }
  template <class T>
  T* at(int index) {
    return static_cast<T*>(table_[index]);
  }

  // Sets every byte of every buffer, as stale contents of an earlier run would be.
  void FillEveryBuffer(unsigned char byte);

 private:
  std::vector<void*> table_;
  std::vector<Buffer> buffers_;
};

}  // namespace velunor::testing
