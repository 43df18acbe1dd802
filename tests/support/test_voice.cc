/*
 * Holds one initialised voice for the object's lifetime: the constructor reads the handle out of
 * the record that initialisation filled, and each run and the destructor use it.
 */
#include "support/test_voice.h"

#include <gtest/gtest.h>

namespace velunor::testing {

TestVoice::TestVoice(int threads) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  EXPECT_EQ(Initialize(threads, record), 1);
  EXPECT_EQ(ReadHandleRecord(record, &handle_), 1);
}

TestVoice::~TestVoice() { Finalize(handle_); }

std::vector<float> TestVoice::Run(VxRunFunction run, const std::vector<float>& input,
                                  std::size_t outputFloats) {
  std::vector<float> output(outputFloats);
  EXPECT_EQ(run(handle_, input.data(), output.data()), 1);
  return output;
}

}  // namespace velunor::testing
