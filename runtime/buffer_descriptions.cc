#include "runtime/buffer_descriptions.h"

#include <array>
#include <cstdint>

#include "graphs/buffer_roles.h"
#include "graphs/cnn_scratch_plan.h"
#include "graphs/cnn_sizes.h"
#include "graphs/durnn_plan.h"
#include "graphs/ffnn_plan.h"
#include "vx_Qm7RkPaWdL2nHyce.h"
#include "weights/cnn1_layout.h"
#include "weights/cnn2_layout.h"
#include "weights/cnn_block_schedule.h"
#include "weights/durnn_layout.h"
#include "weights/ffnn_layout.h"
#include "weights/layout_types.h"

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

// The result tuple holds one pointer: the output buffer's address.
constexpr std::uint64_t kResultTupleBytes = sizeof(void*);
static_assert(kResultTupleBytes == 8, "the tables describe a 64-bit process");

constexpr std::uint64_t Bytes(const image::TensorShape& shape) { return shape.bytes(); }
constexpr std::uint64_t FloatBytes(int floats) { return static_cast<std::uint64_t>(floats) * sizeof(float); }

namespace ffnn = ffnn_layout;
constexpr Run kFfnnRuns[] = {
    {1, kConstant, Bytes(ffnn::kW2Shape)},                 // 0: dense layer 2 weights
    {1, kConstant, Bytes(ffnn::kW3Shape)},                 // 1: dense layer 3 weights
    {1, kConstant, Bytes(ffnn::kW4Shape)},                 // 2: dense layer 4 weights
    {1, kConstant, Bytes(ffnn::kW1Shape)},                 // 3: dense layer 1 weights
    {1, kTemporary, ffnn_plan::kOutputBytes},              // 4: output
    {1, kParameter, ffnn_plan::kInputBytes},               // 5: input
    {1, kTemporary, kResultTupleBytes},                    // 6: result tuple
    {1, kTemporary, ffnn_plan::kScratchBytes},             // 7: scratch, two halves of [frames][hidden]
};

namespace cnn1 = cnn1_layout;
constexpr Run kCnn1Runs[] = {
    {1, kConstant, Bytes(cnn1::kConv1Shape)},                          // 0: conv1 kernel
    {1, kParameter, cnn::kCnn1Sizes.inputBytes()},                     // 1: input
    {1, kConstant, Bytes(cnn1::kConv2Shape)},                          // 2: conv2 kernel
    {1, kConstant, Bytes(cnn1::kConv3Shape)},                          // 3: conv3 kernel
    {1, kConstant, Bytes(cnn1::kUp1Shape)},                            // 4: up1 kernel
    {1, kConstant, Bytes(cnn1::kUp2Shape)},                            // 5: up2 kernel
    {cnn_schedule::kBlockConvolutions, kConstant, Bytes(cnn1::kResidualShape)},  // 6-131: block kernels
    {1, kTemporary, cnn::kCnn1Sizes.outputBytes()},                    // 132: output
    {1, kConstant, Bytes(cnn1::kHeadShape)},                           // 133: head kernel
    {1, kTemporary, kResultTupleBytes},                                // 134: result tuple
    {1, kTemporary, cnn::kCnn1ScratchAreas.scratchBytes()},            // 135: scratch
};

namespace cnn2 = cnn2_layout;
constexpr Run kCnn2Runs[] = {
    {1, kConstant, Bytes(cnn2::kConv1Shape)},                          // 0: conv1 kernel
    {1, kConstant, Bytes(cnn2::kConv2Shape)},                          // 1: conv2 kernel
    {1, kConstant, Bytes(cnn2::kConv3Shape)},                          // 2: conv3 kernel
    {1, kConstant, Bytes(cnn2::kUp1Shape)},                            // 3: up1 kernel
    {1, kParameter, cnn::kCnn2Sizes.inputBytes()},                     // 4: input
    {1, kConstant, Bytes(cnn2::kUp2Shape)},                            // 5: up2 kernel
    {cnn_schedule::kBlockConvolutions, kConstant, Bytes(cnn2::kResidualShape)},  // 6-131: block kernels
    {1, kConstant, Bytes(cnn2::kHeadShape)},                           // 132: head kernel
    {1, kTemporary, cnn::kCnn2Sizes.outputBytes()},                    // 133: output
    {1, kTemporary, kResultTupleBytes},                                // 134: result tuple
    {1, kTemporary, cnn::kCnn2ScratchAreas.scratchBytes()},            // 135: scratch
};

namespace durnn = durnn_layout;
constexpr Run kDurnnRuns[] = {
    {1, kConstant, Bytes(durnn::kWHShape)},      // 0: dense tanh layer weights
    {1, kParameter, durnn_plan::kInputBytes},    // 1: input
    {1, kConstant, Bytes(durnn::kWBShape)},      // 2: first five-value product weights
    {1, kConstant, Bytes(durnn::kWAShape)},      // 3: second five-value product weights
    {1, kTemporary, durnn_plan::kOutputBytes},   // 4: output
    {1, kTemporary, kResultTupleBytes},          // 5: result tuple
    {1, kTemporary, durnn_plan::kScratchBytes},  // 6: scratch
};

// What a table adds up to: the figures the compiled-network base allocates from.
struct Totals {
  std::size_t entries;
  std::uint64_t constant, temporary, parameter;
  std::uint64_t block;  // the buffer block with the parameter in it, slices of 64 bytes
  constexpr bool operator==(const Totals& o) const {
    return entries == o.entries && constant == o.constant && temporary == o.temporary &&
           parameter == o.parameter && block == o.block;
  }
};

template <std::size_t Runs>
constexpr Totals TotalsOf(const Run (&runs)[Runs]) {
  Totals totals{};
  for (const Run& run : runs) {
    const std::uint64_t bytes = run.bytes * run.entries;
    totals.entries += run.entries;
    if (run.kind == kConstant) totals.constant += bytes;
    if (run.kind == kTemporary) totals.temporary += bytes;
    if (run.kind == kParameter) totals.parameter += bytes;
    if (run.kind != kConstant) totals.block += (run.bytes + 63) / 64 * 64 * run.entries;
  }
  return totals;
}

// Kind and size of the entry at `index`.
template <std::size_t Runs>
constexpr Run EntryOf(const Run (&runs)[Runs], std::size_t index) {
  for (const Run& run : runs) {
    if (index < run.entries) return {1, run.kind, run.bytes};
    index -= run.entries;
  }
  return {0, kConstant, 0};
}

template <std::size_t Runs>
constexpr bool RolesMatch(const Run (&runs)[Runs], const BufferRoles& roles, std::uint64_t inputBytes,
                          std::uint64_t outputBytes, std::uint64_t scratchBytes) {
  const auto is = [&](int index, BufferKind kind, std::uint64_t bytes) {
    const Run entry = EntryOf(runs, static_cast<std::size_t>(index));
    return entry.entries == 1 && entry.kind == kind && entry.bytes == bytes;
  };
  return is(roles.parameter, kParameter, inputBytes) && is(roles.output, kTemporary, outputBytes) &&
         is(roles.resultTuple, kTemporary, kResultTupleBytes) && is(roles.scratch, kTemporary, scratchBytes);
}

// The tables as the compiled-network base reads them: entries, bytes by kind, block.
static_assert(TotalsOf(kFfnnRuns) == Totals{8, 48267264, 1024008, 154400, 1178496});
static_assert(TotalsOf(kCnn1Runs) == Totals{136, 23858432, 6293224, 4132000, 10425344});
static_assert(TotalsOf(kCnn2Runs) == Totals{136, 162333696, 20337544, 3315200, 23652800});
static_assert(TotalsOf(kDurnnRuns) == Totals{7, 815104, 104808, 157200, 262144});
// The scratch buffers themselves, which the totals only bound.
static_assert(cnn::kCnn1ScratchAreas.scratchBytes() == 6281216 && cnn::kCnn2ScratchAreas.scratchBytes() == 20110336);
static_assert(ffnn_plan::kScratchBytes == 819200 && durnn_plan::kScratchBytes == 102400);
// Each role's entry is where the entry functions take it from.
static_assert(RolesMatch(kFfnnRuns, kFfnnBuffers, ffnn_plan::kInputBytes, ffnn_plan::kOutputBytes,
                         ffnn_plan::kScratchBytes));
static_assert(RolesMatch(kCnn1Runs, kCnn1Buffers, cnn::kCnn1Sizes.inputBytes(), cnn::kCnn1Sizes.outputBytes(),
                         cnn::kCnn1ScratchAreas.scratchBytes()));
static_assert(RolesMatch(kCnn2Runs, kCnn2Buffers, cnn::kCnn2Sizes.inputBytes(), cnn::kCnn2Sizes.outputBytes(),
                         cnn::kCnn2ScratchAreas.scratchBytes()));
static_assert(RolesMatch(kDurnnRuns, kDurnnBuffers, durnn_plan::kInputBytes, durnn_plan::kOutputBytes,
                         durnn_plan::kScratchBytes));
// The public header's sizes are the networks' tensors.
static_assert(FloatBytes(VX_FFNN_INPUT_SIZE) == ffnn_plan::kInputBytes &&
              FloatBytes(VX_FFNN_OUTPUT_SIZE) == ffnn_plan::kOutputBytes);
static_assert(FloatBytes(VX_CNN1_INPUT_SIZE) == cnn::kCnn1Sizes.inputBytes() &&
              FloatBytes(VX_CNN1_OUTPUT_SIZE) == cnn::kCnn1Sizes.outputBytes());
static_assert(FloatBytes(VX_CNN2_INPUT_SIZE) == cnn::kCnn2Sizes.inputBytes() &&
              FloatBytes(VX_CNN2_OUTPUT_SIZE) == cnn::kCnn2Sizes.outputBytes());
static_assert(FloatBytes(VX_DURNN_INPUT_SIZE) == durnn_plan::kInputBytes &&
              FloatBytes(VX_DURNN_OUTPUT_SIZE) == durnn_plan::kOutputBytes);

template <std::size_t Count>
BufferDescriptionTable TableOf(const std::array<BufferDescription, Count>& table) {
  return {table.data(), table.size()};
}

}  // namespace

#define VELUNOR_DEFINE_BUFFER_DESCRIPTIONS(UPPER, lower, Camel)                   \
  BufferDescriptionTable Camel##BufferDescriptions() {                             \
    static constexpr auto table = Expand<TotalsOf(k##Camel##Runs).entries>(k##Camel##Runs); \
    return TableOf(table);                                                         \
  }
VELUNOR_FOR_EACH_NETWORK(VELUNOR_DEFINE_BUFFER_DESCRIPTIONS)
#undef VELUNOR_DEFINE_BUFFER_DESCRIPTIONS

}  // namespace velunor
