/*
 * Builds the buffer table that a network's evaluate function takes, runs the function on it and
 * copies the result out. The list of index and size pairs made in the constructor drives
 * allocation, filling and release, so these agree on which entries are owned. Buffers are not
 * cleared between runs: what a fill or an earlier run left in output and scratch is what the next
 * evaluation finds there.
 */
#include "testing/support/test_buffer_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "graphs/cnn_network.h"
#include "graphs/durnn_plan.h"
#include "graphs/ffnn_plan.h"
#include "runtime/buffer_descriptions.h"

namespace velunor::testing {
namespace {

// Passed to both operator new and operator delete, which must agree on it.
constexpr std::align_val_t kAlignment{64};
// The result tuple holds one pointer, the address of the output.
constexpr std::size_t kResultTupleBytes = sizeof(void*);

int EntriesOf(BufferDescriptionTable table) { return static_cast<int>(table.count); }

}  // namespace

const NetworkBufferSizes kFfnnBufferSizes{EntriesOf(FfnnBufferDescriptions()), kFfnnBuffers,
                                          ffnn_plan::kInputBytes, ffnn_plan::kOutputBytes, ffnn_plan::kScratchBytes};
const NetworkBufferSizes kDurnnBufferSizes{EntriesOf(DurnnBufferDescriptions()), kDurnnBuffers,
                                           durnn_plan::kInputBytes, durnn_plan::kOutputBytes,
                                           durnn_plan::kScratchBytes};
const NetworkBufferSizes kCnn1BufferSizes{EntriesOf(Cnn1BufferDescriptions()), kCnn1Buffers,
                                          cnn::kCnn1Sizes.inputBytes(), cnn::kCnn1Sizes.outputBytes(),
                                          cnn::kCnn1ScratchAreas.scratchBytes()};
const NetworkBufferSizes kCnn2BufferSizes{EntriesOf(Cnn2BufferDescriptions()), kCnn2Buffers,
                                          cnn::kCnn2Sizes.inputBytes(), cnn::kCnn2Sizes.outputBytes(),
                                          cnn::kCnn2ScratchAreas.scratchBytes()};

TestBufferTable::TestBufferTable(const NetworkBufferSizes& sizes)
    : sizes_(sizes),
      buffers_{{sizes.roles.parameter, sizes.inputBytes},
               {sizes.roles.output, sizes.outputBytes},
               {sizes.roles.resultTuple, kResultTupleBytes},
               {sizes.roles.scratch, sizes.scratchBytes}},
      table_(sizes.entries, nullptr) {
  // The four role indices must differ and lie below the entry count. A shared index would lose one
  // block and free the other twice.
  for (const Buffer& buffer : buffers_) {
    table_[buffer.index] = ::operator new(buffer.bytes, kAlignment);
    std::memset(table_[buffer.index], 0, buffer.bytes);
  }
}

TestBufferTable::~TestBufferTable() {
  for (const Buffer& buffer : buffers_) ::operator delete(table_[buffer.index], kAlignment);
}

// Nothing checks the range: byteOffset plus four bytes per float must stay within the scratch
// buffer. Copying bytes lets the offset be unaligned.
std::vector<float> TestBufferTable::ScratchFloats(std::size_t byteOffset, std::size_t count) {
  std::vector<float> values(count);
  std::memcpy(values.data(), at<unsigned char>(sizes_.roles.scratch) + byteOffset, count * sizeof(float));
  return values;
}

std::vector<float> TestBufferTable::Evaluate(EvaluateFunction evaluate, const unsigned char* image,
                                             const std::vector<float>& values,
                                             const xla::ExecutableRunOptions* options) {
  // The copy below takes its length from the table, so a shorter vector would be read past its
  // end.
  if (values.size() * sizeof(float) != sizes_.inputBytes) {
    ADD_FAILURE() << "an input of " << values.size() << " floats for a parameter buffer of "
                  << sizes_.inputBytes << " bytes";
    return {};
  }
  std::memcpy(input(), values.data(), sizes_.inputBytes);
  evaluate(image, options, table());
  EXPECT_EQ(resultAddress(), output());
  // A copy, so the result outlives the table and later runs.
  return std::vector<float>(output(), output() + sizes_.outputBytes / sizeof(float));
}

// Covers the input and the result tuple too, but not the table's own pointers. The byte 0xFF makes
// every float a NaN.
void TestBufferTable::FillEveryBuffer(unsigned char byte) {
  for (const Buffer& buffer : buffers_) std::memset(table_[buffer.index], byte, buffer.bytes);
}

// The same seed gives the same pattern. Input and result tuple keep their contents.
void TestBufferTable::FillWithGarbage(std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 1u;
  auto fill = [&state](void* buffer, std::size_t bytes) {
    float* values = static_cast<float*>(buffer);
    for (std::size_t i = 0; i < bytes / sizeof(float); ++i) {
      state = state * 1664525u + 1013904223u;
      std::uint32_t bits = state;
      // The top three bits choose, as the low bits of such a generator repeat after short periods.
      // Values 0 to 2 give the specials, 3 to 7 keep the state's own bits.
      switch (state >> 29) {
        case 0: bits = 0x7FC00001u; break;   // quiet NaN
        case 1: bits = 0xFF800000u; break;   // -infinity
        case 2: bits = 0x7F7FFFFFu; break;   // largest float
        default: break;                      // any bit pattern
      }
      // Copies the bits as they are; an assignment would convert the integer to a float value.
      std::memcpy(&values[i], &bits, sizeof bits);
    }
  };
  fill(table_[sizes_.roles.output], sizes_.outputBytes);
  // The state carries on from the output, so scratch does not start the sequence again.
  fill(table_[sizes_.roles.scratch], sizes_.scratchBytes);
}

}  // namespace velunor::testing
