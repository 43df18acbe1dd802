// The output functions of the convolutional networks, applied in place to the head
// convolution's result: a per-channel scaled sigmoid built on fast tanh.
//   CNN1: y = fast tanh(x*0.5 + Q)*P + R, four frames (twelve values) at a time.
//   CNN2: y = ((fast tanh(x*0.5 + Q)*0.5) + 0.49)*A + B, per frame 17 groups of four
//         channels and channels 68 to 70 one at a time with exact division.
// Region arguments are the start of CNN1's region (shared literals) and of the
// network's own; both functions take both, so that either fits one function type.
#pragma once

namespace velunor::cnn {

void ApplyCnn1OutputFunction(float* output, const unsigned char* cnn1Region, const unsigned char* region);
void ApplyCnn2OutputFunction(float* output, const unsigned char* cnn1Region, const unsigned char* cnn2Region);

}  // namespace velunor::cnn
