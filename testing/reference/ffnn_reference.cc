/*
 * Runs four dense layers in sequence, each a product followed by bias and ReLU, the last layer
 * included. Each layer's result becomes the next layer's input, while copies go to the
 * intermediates if the caller asks for them.
 */
#include "testing/reference/ffnn_reference.h"


#include "graphs/ffnn_plan.h"
#include "weights/ffnn_layout.h"
#include "weights/image_regions.h"

namespace velunor::reference {
namespace {

using namespace ffnn_plan;

// The offset counts bytes from the start of FFNN's region, not floats.
const float* At(const unsigned char* imageBase, std::size_t offset) {
  return reinterpret_cast<const float*>(imageBase + image::kFfnn.imageOffset + offset);
}

// x when x > 0, +0.0 for everything else, NaN and -0.0 included.
float Relu(float x) { return x > 0.0f ? x : 0.0f; }

}  // namespace

FfnnWeights FfnnWeightsIn(const unsigned char* imageBase) {
  using namespace ffnn_layout;
  return FfnnWeights{{At(imageBase, kW1), At(imageBase, kW2), At(imageBase, kW3), At(imageBase, kW4)},
                     {At(imageBase, kB1), At(imageBase, kB2), At(imageBase, kB3), At(imageBase, kB4)}};
}

std::vector<float> FfnnReference(const FfnnWeights& weights, const float* input,
                                 const DenseProduct& product, FfnnIntermediates* intermediates) {
  const int widths[5] = {kInputChannels, kHiddenChannels, kHiddenChannels, kHiddenChannels,
                         kOutputChannels};
  std::vector<float> activation(input, input + kFrames * kInputChannels);
  for (int layer = 0; layer < 4; ++layer) {
    const int in = widths[layer];
    const int out = widths[layer + 1];
    std::vector<float> next(static_cast<std::size_t>(kFrames) * out);
    product(activation.data(), weights.matrix[layer], next.data(), kFrames, in, out);
    // Copied before the loop below, which applies bias and ReLU in place.
    if (intermediates != nullptr && layer == 3) intermediates->lastProduct = next;
    for (int t = 0; t < kFrames; ++t) {
      for (int j = 0; j < out; ++j) {
        float& value = next[t * out + j];
        value = Relu(weights.bias[layer][j] + value);
      }
    }
    if (intermediates != nullptr && layer < 3) intermediates->activation[layer] = next;
    // activation now has this layer's output width, which is the next layer's input width; the old
    // input is freed with next at the end of the pass.
    activation.swap(next);
  }
  return activation;
}

}  // namespace velunor::reference
