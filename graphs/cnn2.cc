/*
 * Runs CNN2 by handing its constant description to the evaluator that both convolutional networks
 * are described for; the forward entry adds the embedded weight image.
 */
#include "graphs/cnn_forward.h"
#include "graphs/entry_functions.h"
#include "weights/weight_image.h"

namespace velunor {

void cnn2Evaluate(const unsigned char* image, const xla::ExecutableRunOptions* run_options,
                  void** buffer_table) {
  cnn::EvaluateNetwork(cnn::kCnn2Network, image, run_options, buffer_table);
}

// Counted in floats, not bytes, from the same shapes the evaluation convolves with.
std::size_t cnn2RoutineWorkspaceFloats() {
  return cnn::ConvolutionWorkspaceFloats(cnn::kCnn2Network.shapes);
}

void cnn2Forward(void*, const xla::ExecutableRunOptions* run_options, const void**,
                 void** buffer_table, std::int64_t*) {
  cnn2Evaluate(EmbeddedWeightImage(), run_options, buffer_table);
}

}  // namespace velunor
