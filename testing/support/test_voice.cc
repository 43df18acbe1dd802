/*
 * Holds a voice made through the exported calls for as long as the object lives. A null handle
 * means creation failed; Run and the destructor both go by it.
 */
#include "testing/support/test_voice.h"

#include <gtest/gtest.h>

namespace velunor::testing {

TestVoice::TestVoice(int threads) {
  unsigned char record[VX_HANDLE_RECORD_SIZE];
  if (Initialize(threads, record) != 1) {
    ADD_FAILURE() << "Initialize(" << threads << ") failed";
    return;
  }
  if (ReadHandleRecord(record, &handle_) != 1) {
    ADD_FAILURE() << "the handle record does not read back";
    // Null again, whatever the call stored, so that the destructor finalizes nothing.
    handle_ = nullptr;
  }
}

TestVoice::~TestVoice() {
  if (handle_ != nullptr) Finalize(handle_);
}

std::vector<float> TestVoice::Run(VxRunFunction run, const std::vector<float>& input,
                                  std::size_t outputFloats) {
  if (handle_ == nullptr) {
    ADD_FAILURE() << "no voice to run on";
    return {};
  }
  std::vector<float> output(outputFloats);
  // Only bare pointers are passed, so both lengths must suit the network.
  const int ran = run(handle_, input.data(), output.data());
  if (ran != 1) {
    ADD_FAILURE() << "the run returned " << ran;
    return {};
  }
  return output;
}

}  // namespace velunor::testing
