#include "graphs/cnn_convolution.h"

#include "xla/runtime_conv2d.h"

namespace velunor::cnn {

void CallConv2d(const xla::ExecutableRunOptions* run_options, float* out, const float* input,
                const float* kernel, const ShapeValues& v) {
  runtime_conv2d(run_options, out, input, kernel, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                 v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]);
}

}  // namespace velunor::cnn
