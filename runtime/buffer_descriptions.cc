#include "runtime/buffer_descriptions.h"

#include <array>
#include <cstdint>

namespace velunor {
namespace {

using xla::cpu_function_runtime::BufferDescription;
using xla::cpu_function_runtime::BufferKind;

// Consecutive buffers of equal kind and size; a parameter buffer holds parameter 0.
struct Run {
  std::size_t entries;
  BufferKind kind;
  std::uint64_t bytes;
};

template <std::size_t Count, std::size_t Runs>
constexpr std::array<BufferDescription, Count> Expand(const Run (&runs)[Runs]) {
  std::array<BufferDescription, Count> table{};
  std::size_t next = 0;
  for (const Run& run : runs) {
    for (std::size_t i = 0; i < run.entries; ++i) {
      table[next++] = run.kind == BufferKind::Parameter
                          ? BufferDescription::Make(run.kind, run.bytes, 0)
                          : BufferDescription::Make(run.kind, run.bytes);
    }
  }
  // A miscounted run leaves entries unset or runs past the end.
  if (next != Count) throw "buffer runs do not add up to the table size";
  return table;
}

constexpr BufferKind kConstant = BufferKind::Constant;
constexpr BufferKind kTemporary = BufferKind::Temporary;
constexpr BufferKind kParameter = BufferKind::Parameter;

constexpr Run kFfnnRuns[] = {
    {1, kConstant, 16777216},  // 0: dense layer 2 weights [2048][2048]
    {1, kConstant, 16777216},  // 1: dense layer 3 weights [2048][2048]
    {1, kConstant, 8388608},   // 2: dense layer 4 weights [2048][1024]
    {1, kConstant, 6324224},   // 3: dense layer 1 weights [772][2048]
    {1, kTemporary, 204800},   // 4: output [50][1024]
    {1, kParameter, 154400},   // 5: input [50][772]
    {1, kTemporary, 8},        // 6: result tuple
    {1, kTemporary, 819200},   // 7: scratch, two halves of [50][2048]
};

constexpr Run kCnn1Runs[] = {
    {1, kConstant, 14809088},   // 0: conv1 kernel [7][1033][512]
    {1, kParameter, 4132000},   // 1: input [1000][1033]
    {1, kConstant, 1572864},    // 2: conv2 kernel [3][512][256]
    {1, kConstant, 786432},     // 3: conv3 kernel [3][256][256]
    {1, kConstant, 393216},     // 4: up1 kernel [3][256][128]
    {1, kConstant, 98304},      // 5: up2 kernel [3][128][64]
    {126, kConstant, 49152},    // 6-131: residual-block kernels [3][64][64]
    {1, kTemporary, 12000},     // 132: output [1000][3]
    {1, kConstant, 5376},       // 133: head kernel [7][64][3]
    {1, kTemporary, 8},         // 134: result tuple
    {1, kTemporary, 6281216},   // 135: scratch
};

constexpr Run kCnn2Runs[] = {
    {1, kConstant, 29704192},   // 0: conv1 kernel [7][1036][1024]
    {1, kConstant, 12582912},   // 1: conv2 kernel [3][1024][1024]
    {1, kConstant, 12582912},   // 2: conv3 kernel [3][1024][1024]
    {1, kConstant, 6291456},    // 3: up1 kernel [3][1024][512]
    {1, kParameter, 3315200},   // 4: input [800][1036]
    {1, kConstant, 1572864},    // 5: up2 kernel [3][512][256]
    {126, kConstant, 786432},   // 6-131: residual-block kernels [3][256][256]
    {1, kConstant, 508928},     // 132: head kernel [7][256][71]
    {1, kTemporary, 227200},    // 133: output [800][71]
    {1, kTemporary, 8},         // 134: result tuple
    {1, kTemporary, 20110336},  // 135: scratch
};

constexpr Run kDurnnRuns[] = {
    {1, kConstant, 804864},   // 0: dense tanh layer weights [786][256]
    {1, kParameter, 157200},  // 1: input [50][786]
    {1, kConstant, 5120},     // 2: first five-value product weights [256][5]
    {1, kConstant, 5120},     // 3: second five-value product weights [256][5]
    {1, kTemporary, 2400},    // 4: output [50][12]
    {1, kTemporary, 8},       // 5: result tuple
    {1, kTemporary, 102400},  // 6: scratch
};

template <std::size_t Count>
BufferDescriptionTable TableOf(const std::array<BufferDescription, Count>& table) {
  return {table.data(), table.size()};
}

}  // namespace

BufferDescriptionTable FfnnBufferDescriptions() {
  static constexpr auto table = Expand<8>(kFfnnRuns);
  return TableOf(table);
}

BufferDescriptionTable Cnn1BufferDescriptions() {
  static constexpr auto table = Expand<136>(kCnn1Runs);
  return TableOf(table);
}

BufferDescriptionTable Cnn2BufferDescriptions() {
  static constexpr auto table = Expand<136>(kCnn2Runs);
  return TableOf(table);
}

BufferDescriptionTable DurnnBufferDescriptions() {
  static constexpr auto table = Expand<7>(kDurnnRuns);
  return TableOf(table);
}

}  // namespace velunor
