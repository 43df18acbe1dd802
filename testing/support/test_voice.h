// A voice created through the exported functions, as a host creates one, for running
// the networks through the exports; destroyed with Finalize.
#pragma once

#include <cstddef>
#include <vector>

#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor::testing {

class TestVoice {
 public:
  // Fails the current test when Initialize or the handle record fails.
  explicit TestVoice(int threads);
  ~TestVoice();
  TestVoice(const TestVoice&) = delete;
  TestVoice& operator=(const TestVoice&) = delete;

  // Runs a network on the input and returns outputFloats floats of its output. Fails
  // the test, and returns an empty vector, when there is no voice or the run fails.
  std::vector<float> Run(VxRunFunction run, const std::vector<float>& input, std::size_t outputFloats);

 private:
  void* handle_ = nullptr;
};

}  // namespace velunor::testing
