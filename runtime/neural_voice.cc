#include "runtime/neural_voice.h"

#include <cstring>
#include <exception>

namespace velunor {
namespace {

bool RunCompiledNetwork(tensorflow::XlaCompiledCpuFunction& compiled, std::vector<float>& stagingInput,
                        std::uint64_t outputSize, const float* input, float* output) {
  if (stagingInput.empty()) return false;
  // The whole input is staged before the network runs and the output copied only
  // after it, so input and output may overlap.
  std::memcpy(stagingInput.data(), input, stagingInput.size() * sizeof(float));
  compiled.set_arg_data(0, stagingInput.data());
  if (!compiled.Run()) return false;
  std::memcpy(output, compiled.result_data(0), outputSize * sizeof(float));
  return true;
}

}  // namespace

NeuralVoice::NeuralVoice(int threadCount) : threadPool(nullptr), network(nullptr) {
  try {
    threadPool = new ThreadPoolForNeuralVoice(threadCount);
    network = new NeuralNetwork();
    const Eigen::ThreadPoolDevice* device = &threadPool->device;
#define VELUNOR_SET_THREAD_POOL(UPPER, lower, Camel) network->lower.set_thread_pool(device);
    VELUNOR_FOR_EACH_NETWORK(VELUNOR_SET_THREAD_POOL)
#undef VELUNOR_SET_THREAD_POOL
  } catch (const std::exception&) {
    ReleaseParts();
  }
}

NeuralVoice::~NeuralVoice() { ReleaseParts(); }

void NeuralVoice::ReleaseParts() noexcept {
  // No compiled network may outlive the device its run options point to.
  delete network;
  network = nullptr;
  delete threadPool;
  threadPool = nullptr;
}

#define VELUNOR_DEFINE_RUN(UPPER, lower, Camel)                                                            \
  bool NeuralVoice::Run##UPPER(const float* input, float* output) {                                      \
    return network != nullptr &&                                                                         \
           RunCompiledNetwork(network->lower, network->lower##Input, network->lower##OutputSize, input, output); \
  }
VELUNOR_FOR_EACH_NETWORK(VELUNOR_DEFINE_RUN)
#undef VELUNOR_DEFINE_RUN

}  // namespace velunor
