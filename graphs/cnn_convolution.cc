/*
 * Spreads a twenty-value shape array into the arguments of runtime_conv2d and sizes the working
 * memory for a network's convolutions.
 */
#include "graphs/cnn_convolution.h"

#include <algorithm>

#include "xla/runtime_conv2d.h"

namespace velunor::cnn {

void CallConv2d(const xla::ExecutableRunOptions* run_options, float* out, const float* input,
                const float* kernel, const ShapeValues& v) {
  // All twenty values share one type, so a change of order here or in ShapeValuesOf alone would
  // still compile.
  runtime_conv2d(run_options, out, input, kernel, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                 v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]);
}

std::size_t ConvolutionWorkspaceFloats(const NetworkShapes& shapes) {
  std::size_t floats = 0;
  for (const ConvolutionShape& shape :
       {shapes.conv1, shapes.conv2, shapes.conv3, shapes.block, shapes.up1, shapes.up2, shapes.head}) {
    // A maximum rather than a sum: the result covers one convolution at a time.
    floats = std::max(floats, RuntimeConv2dWorkspaceFloats(shape.inputChannels, 1, shape.taps,
                                                           shape.outputChannels, shape.outputFrames()));
  }
  return floats;
}

}  // namespace velunor::cnn
