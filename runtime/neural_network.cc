#include "runtime/neural_network.h"

namespace velunor {
namespace {

constexpr CompiledNetworkMode kMode = CompiledNetworkMode::kParametersResultsAndTemporaries;

}  // namespace

NeuralNetwork::NeuralNetwork()
    : ffnn(kMode),
      ffnnOutputSize(VX_FFNN_OUTPUT_SIZE),
      cnn1(kMode),
      cnn1OutputSize(VX_CNN1_OUTPUT_SIZE),
      cnn2(kMode),
      cnn2OutputSize(VX_CNN2_OUTPUT_SIZE),
      durnn(kMode),
      durnnOutputSize(VX_DURNN_OUTPUT_SIZE) {
  ffnnInput.resize(VX_FFNN_INPUT_SIZE);
  cnn1Input.resize(VX_CNN1_INPUT_SIZE);
  cnn2Input.resize(VX_CNN2_INPUT_SIZE);
  durnnInput.resize(VX_DURNN_INPUT_SIZE);
}

NeuralNetwork::~NeuralNetwork() = default;

}  // namespace velunor
