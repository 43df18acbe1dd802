// Stand-in for the ahead-of-time runtime's buffer bookkeeping: how a compiled
// function describes its buffers, and how one aligned block holds the ones that
// need memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xla::cpu_function_runtime {

// The kind of a buffer, stored in the low two bits of BufferDescription::sizeAndKind.
enum class BufferKind : std::uint64_t { Constant = 0, Temporary = 1, Parameter = 2 };

// One buffer of a compiled function: its size in bytes shifted left by two, OR-ed with
// its kind, and for a parameter buffer the number of the parameter it holds.
struct BufferDescription {
  static constexpr std::uint64_t kNoParameter = ~std::uint64_t{0};

  std::uint64_t sizeAndKind;
  std::uint64_t parameterNumber;

  static constexpr BufferDescription Make(BufferKind kind, std::uint64_t bytes,
                                          std::uint64_t parameter = kNoParameter) {
    return {bytes << 2 | static_cast<std::uint64_t>(kind), parameter};
  }
  constexpr std::uint64_t size() const { return sizeAndKind >> 2; }
  // The raw two bits; 3 has no name and gets no memory.
  constexpr std::uint64_t kindBits() const { return sizeAndKind & 3; }
  constexpr bool is(BufferKind kind) const { return kindBits() == static_cast<std::uint64_t>(kind); }
};

// Every slice of a buffer block starts on this boundary.
inline constexpr std::size_t kBufferAlignment = 64;

constexpr std::size_t RoundUpToBufferAlignment(std::uint64_t bytes) {
  return static_cast<std::size_t>((bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment);
}

// Whether a buffer gets a slice of the block: temporaries always, parameters only
// when the caller asks for them.
constexpr bool GetsSlice(const BufferDescription& buffer, bool allocateParameters) {
  return buffer.is(BufferKind::Temporary) || (allocateParameters && buffer.is(BufferKind::Parameter));
}

// The size of the block for these buffers: the sum of the rounded sizes of the
// buffers that get a slice.
std::size_t ContiguousBufferBytes(const BufferDescription* buffers, std::size_t count,
                                  bool allocateParameters);

// Allocates the block (64-byte aligned, not cleared; null when it would be empty) and
// points bufferTable[i] at buffer i's slice, or sets it to null when buffer i gets none.
// Throws std::bad_alloc, leaving bufferTable untouched, when the block cannot be had.
void* MallocContiguousBuffers(const BufferDescription* buffers, std::size_t count,
                              bool allocateParameters, void** bufferTable);

// Releases a block from MallocContiguousBuffers; null is ignored.
void FreeContiguous(void* block) noexcept;

}  // namespace xla::cpu_function_runtime
