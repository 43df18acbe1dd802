// The network set of a voice: for FFNN, CNN1, CNN2 and DURNN in that order, the
// compiled network, its staging input and the number of floats a run copies out.
#pragma once

#include <cstdint>
#include <vector>

#include "graphs/network_list.h"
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

  // Per network in list order: the compiled network, its staging input (sized by the
  // constructor's body, once all four are built) and its output size in floats.
#define VELUNOR_NETWORK_SET_FIELDS(UPPER, lower, Camel)                                                \
  VX_##UPPER##_vx_Qm7RkPaWdL2nHyce lower{CompiledNetworkMode::kParametersResultsAndTemporaries}; \
  std::vector<float> lower##Input;                                                               \
  std::uint64_t lower##OutputSize = VX_##UPPER##_OUTPUT_SIZE;
  VELUNOR_FOR_EACH_NETWORK(VELUNOR_NETWORK_SET_FIELDS)
#undef VELUNOR_NETWORK_SET_FIELDS
};

}  // namespace velunor
