/*
 * Owns the zeroed, 64-byte aligned buffers of a table: one list of index and size pairs drives
 * allocation, filling and release, so entries outside that list stay null.
 */
#include "support/test_buffer_table.h"

#include <cstring>
#include <new>

namespace velunor::testing {

constexpr std::align_val_t kAlignment{64};

TestBufferTable::TestBufferTable(int entries, std::initializer_list<Buffer> buffers)
    : table_(entries, nullptr), buffers_(buffers) {
  for (const Buffer& buffer : buffers_) {
    table_[buffer.index] = ::operator new(buffer.bytes, kAlignment);
    std::memset(table_[buffer.index], 0, buffer.bytes);
  }
}

TestBufferTable::~TestBufferTable() {
  // Memory from the aligned new must go back through the matching aligned delete.
  for (const Buffer& buffer : buffers_) ::operator delete(table_[buffer.index], kAlignment);
}

void TestBufferTable::FillEveryBuffer(unsigned char byte) {
  for (const Buffer& buffer : buffers_) std::memset(table_[buffer.index], byte, buffer.bytes);
}

}  // namespace velunor::testing
