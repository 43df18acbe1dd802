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
    network->ffnn.set_thread_pool(device);
    network->cnn1.set_thread_pool(device);
    network->cnn2.set_thread_pool(device);
    network->durnn.set_thread_pool(device);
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

bool NeuralVoice::RunFFNN(const float* input, float* output) {
  return network != nullptr &&
         RunCompiledNetwork(network->ffnn, network->ffnnInput, network->ffnnOutputSize, input, output);
}

bool NeuralVoice::RunCNN1(const float* input, float* output) {
  return network != nullptr &&
         RunCompiledNetwork(network->cnn1, network->cnn1Input, network->cnn1OutputSize, input, output);
}

bool NeuralVoice::RunCNN2(const float* input, float* output) {
  return network != nullptr &&
         RunCompiledNetwork(network->cnn2, network->cnn2Input, network->cnn2OutputSize, input, output);
}

bool NeuralVoice::RunDURNN(const float* input, float* output) {
  return network != nullptr &&
         RunCompiledNetwork(network->durnn, network->durnnInput, network->durnnOutputSize, input,
                            output);
}

}  // namespace velunor
