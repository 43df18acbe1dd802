/*
 * Lays out a function's buffers in one block. The sizing pass and the cursor walk apply the same
 * GetsSlice test and the same rounding, so the slices fill the block exactly; changing one without
 * the other could overrun it. Slices are not freed singly, only the whole block.
 */
#include "xla/cpu_function_runtime.h"

#include "platform/aligned_allocation.h"

namespace xla::cpu_function_runtime {

std::size_t ContiguousBufferBytes(const BufferDescription* buffers, std::size_t count,
                                  bool allocateParameters) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (GetsSlice(buffers[i], allocateParameters)) total += RoundUpToBufferAlignment(buffers[i].size());
  }
  return total;
}

void* MallocContiguousBuffers(const BufferDescription* buffers, std::size_t count,
                              bool allocateParameters, void** bufferTable) {
  if (count == 0) return nullptr;
  const std::size_t total = ContiguousBufferBytes(buffers, count, allocateParameters);
  unsigned char* block =
      total > 0 ? static_cast<unsigned char*>(velunor::AlignedAllocate(total, kBufferAlignment)) : nullptr;
  unsigned char* cursor = block;
  for (std::size_t i = 0; i < count; ++i) {
    if (GetsSlice(buffers[i], allocateParameters)) {
      bufferTable[i] = cursor;
      // Sizes 100 and 30 advance the cursor by 128 and 64, so the second slice starts at byte 128
      // of 192.
      cursor += RoundUpToBufferAlignment(buffers[i].size());
    } else {
      bufferTable[i] = nullptr;
    }
  }
  return block;
}

void FreeContiguous(void* block) noexcept {
  if (block != nullptr) velunor::AlignedFree(block, kBufferAlignment);
}

}  // namespace xla::cpu_function_runtime
