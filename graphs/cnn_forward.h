// One run of a convolutional network: the step sequence executed over the network's
// buffers, its scratch plan and its region of the weight image.
#pragma once

#include "graphs/cnn_network.h"
#include "xla/executable_run_options.h"

namespace velunor::cnn {

void EvaluateNetwork(const CnnNetwork& network, const unsigned char* image,
                     const xla::ExecutableRunOptions* run_options, void** buffer_table);

}  // namespace velunor::cnn
