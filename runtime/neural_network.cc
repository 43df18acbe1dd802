/*
 * Expands the network list so that each staging vector has its full length before a run copies
 * into it.
 */
#include "runtime/neural_network.h"

namespace velunor {

NeuralNetwork::NeuralNetwork() {
#define VELUNOR_SIZE_STAGING_INPUT(UPPER, lower, Camel) lower##Input.resize(VX_##UPPER##_INPUT_SIZE);
  VELUNOR_FOR_EACH_NETWORK(VELUNOR_SIZE_STAGING_INPUT)
#undef VELUNOR_SIZE_STAGING_INPUT
}

NeuralNetwork::~NeuralNetwork() = default;

}  // namespace velunor
