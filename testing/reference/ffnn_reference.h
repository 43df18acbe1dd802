// An independent evaluation of FFNN for the tests: each layer in its own tensor,
// the dense product a parameter (see dense_product.h), then bias and ReLU written
// out from their definitions.
#pragma once

#include <vector>

#include "testing/reference/dense_product.h"

namespace velunor::reference {

struct FfnnWeights {
  const float* matrix[4];  // layers 1..4, [in][out]
  const float* bias[4];
};

// The weights of FFNN's region in the image at imageBase.
FfnnWeights FfnnWeightsIn(const unsigned char* imageBase);

// What the layers leave behind besides the output.
struct FfnnIntermediates {
  std::vector<float> activation[3];  // layers 1..3, after bias and ReLU
  std::vector<float> lastProduct;    // layer 4, before its bias
};

// [50][1024] from an input of [50][772]; fills intermediates when given.
std::vector<float> FfnnReference(const FfnnWeights& weights, const float* input,
                                 const DenseProduct& product,
                                 FfnnIntermediates* intermediates = nullptr);

}  // namespace velunor::reference
