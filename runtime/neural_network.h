// The network set of a voice: for FFNN, CNN1, CNN2 and DURNN in that order, the
// compiled network, its staging input and the number of floats a run copies out.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/compiled_networks.h"
#include "vx_Qm7RkPaWdL2nHyce.h"

namespace velunor {

class NeuralNetwork {
 public:
  // Builds the four compiled networks, then sizes the staging inputs (all zeros).
  // Exceptions pass to the caller, with everything built so far released.
  NeuralNetwork();
  // Destroys the fields in reverse order: DURNN's staging input first, FFNN last.
  virtual ~NeuralNetwork();
  NeuralNetwork(const NeuralNetwork&) = delete;
  NeuralNetwork& operator=(const NeuralNetwork&) = delete;

  VX_FFNN_vx_Qm7RkPaWdL2nHyce ffnn;
  std::vector<float> ffnnInput;
  std::uint64_t ffnnOutputSize;
  VX_CNN1_vx_Qm7RkPaWdL2nHyce cnn1;
  std::vector<float> cnn1Input;
  std::uint64_t cnn1OutputSize;
  VX_CNN2_vx_Qm7RkPaWdL2nHyce cnn2;
  std::vector<float> cnn2Input;
  std::uint64_t cnn2OutputSize;
  VX_DURNN_vx_Qm7RkPaWdL2nHyce durnn;
  std::vector<float> durnnInput;
  std::uint64_t durnnOutputSize;
};

}  // namespace velunor
