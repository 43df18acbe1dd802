// The tail of the convolutional networks, the steps that go beyond one convolution or
// one pass: the stream concatenation, which evaluates block 9's last step itself from
// the stored x[8,g], and up2's normalisation in either of its two forms.
#pragma once

#include "graphs/cnn_run.h"

namespace velunor::cnn {

// x[9, g] of every stream, side by side in the concatenated tensor.
void ConcatenateStreams(const CnnRun& run);

// The folded scale and shift or the batch normalisation of up2's result, in place.
void NormaliseUp2(const CnnRun& run);

}  // namespace velunor::cnn
