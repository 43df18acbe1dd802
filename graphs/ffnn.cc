// FFNN: four dense layers with bias and ReLU, [50][772] to [50][1024]. The products
// go to runtime_matmul; the activations ping-pong between the two scratch halves.
#include <xmmintrin.h>

#include <algorithm>

#include "graphs/buffer_roles.h"
#include "graphs/entry_functions.h"
#include "graphs/ffnn_plan.h"
#include "graphs/region_constants.h"
#include "graphs/simd/elementwise.h"
#include "graphs/simd/f32x4.h"
#include "xla/runtime_matmul.h"
#include "weights/ffnn_layout.h"
#include "weights/image_regions.h"
#include "weights/weight_image.h"

namespace velunor {
namespace {

using namespace ffnn_plan;

// destination[t][j] = relu(bias[j] + source[t][j]), eight channels per step;
// destination may be source.
void AddBiasAndRelu(const float* source, const float* bias, float* destination, int channels) {
  for (int t = 0; t < kFrames; ++t) {
    const float* in = source + t * channels;
    float* out = destination + t * channels;
    // There is no loop for leftovers: a channel count that is not a multiple of eight would read
    // and write past the end of the row.
    for (int j = 0; j < channels; j += 8) {
      // Both halves of the group are loaded before either is stored, and no later group reads them
      // again, which is what lets destination equal source.
      const __m128 low = simd::Add(simd::Load4(bias + j), simd::Load4(in + j));
      const __m128 high = simd::Add(simd::Load4(bias + j + 4), simd::Load4(in + j + 4));
      simd::Store4(out + j, simd::Relu(low));
      simd::Store4(out + j + 4, simd::Relu(high));
    }
  }
}

// Covers both widths that ffnnEvaluate passes to AddBiasAndRelu.
static_assert(kHiddenChannels % 8 == 0 && kOutputChannels % 8 == 0);

}  // namespace

// Data runs x, halfB, halfA, halfB, halfA, y. Each product reads one half and writes the other, so
// it never overwrites its own input, while bias and ReLU work in place until the last layer.
void ffnnEvaluate(const unsigned char* imageBase, const xla::ExecutableRunOptions* run_options,
                  void** buffer_table) {
  const auto constant = [imageBase](std::size_t offset) {
    return ConstantAt(imageBase, image::kFfnn, offset);
  };
  const float* x = static_cast<const float*>(buffer_table[kFfnnBuffers.parameter]);
  auto* scratch = static_cast<unsigned char*>(buffer_table[kFfnnBuffers.scratch]);
  float* halfA = reinterpret_cast<float*>(scratch + kHalfAOffset);
  float* halfB = reinterpret_cast<float*>(scratch + kHalfBOffset);
  float* y = static_cast<float*>(buffer_table[kFfnnBuffers.output]);

  // The three sizes are the result's width, the frames and the width summed over.
  runtime_matmul(run_options, halfB, constant(ffnn_layout::kW1), x, kHiddenChannels, kFrames,
                 kInputChannels, 0, 0);
  AddBiasAndRelu(halfB, constant(ffnn_layout::kB1), halfB, kHiddenChannels);

  runtime_matmul(run_options, halfA, constant(ffnn_layout::kW2), halfB, kHiddenChannels, kFrames,
                 kHiddenChannels, 0, 0);
  AddBiasAndRelu(halfA, constant(ffnn_layout::kB2), halfA, kHiddenChannels);

  // Overwrites the first layer's activations, which the second product has already consumed.
  runtime_matmul(run_options, halfB, constant(ffnn_layout::kW3), halfA, kHiddenChannels, kFrames,
                 kHiddenChannels, 0, 0);
  AddBiasAndRelu(halfB, constant(ffnn_layout::kB3), halfB, kHiddenChannels);

  runtime_matmul(run_options, halfA, constant(ffnn_layout::kW4), halfB, kOutputChannels, kFrames,
                 kHiddenChannels, 0, 0);
  // The one call with a separate destination: the raw product stays in scratch and the finished
  // values go straight to the output buffer, with no extra copy.
  AddBiasAndRelu(halfA, constant(ffnn_layout::kB4), y, kOutputChannels);

  static_cast<void**>(buffer_table[kFfnnBuffers.resultTuple])[0] = y;
}

// Takes the maximum, not the sum, because the products run one after another. Three shapes cover
// four calls, since the second and third layers share theirs; a changed layer shape must be
// changed here too.
std::size_t ffnnRoutineWorkspaceFloats() {
  return std::max({RuntimeMatmulWorkspaceFloats(kHiddenChannels, kFrames, kInputChannels),
                   RuntimeMatmulWorkspaceFloats(kHiddenChannels, kFrames, kHiddenChannels),
                   RuntimeMatmulWorkspaceFloats(kOutputChannels, kFrames, kHiddenChannels)});
}

// The unnamed parameters are ignored; input and output are both found through buffer_table.
void ffnnForward(void*, const xla::ExecutableRunOptions* run_options, const void**,
                 void** buffer_table, std::int64_t*) {
  ffnnEvaluate(EmbeddedWeightImage(), run_options, buffer_table);
}

}  // namespace velunor
