// Placeholder until the network's arithmetic lands: a defined, all-zero output.
#include <cstring>

#include "graphs/buffer_roles.h"
#include "graphs/entry_functions.h"
#include "weights/weight_image.h"

namespace velunor {

void ffnnEvaluate(const unsigned char*, const xla::ExecutableRunOptions*, void** buffer_table) {
  float* output = static_cast<float*>(buffer_table[kFfnnBuffers.output]);
  std::memset(output, 0, 51200 * sizeof(float));
  static_cast<void**>(buffer_table[kFfnnBuffers.resultTuple])[0] = output;
}

void ffnnForward(void*, const xla::ExecutableRunOptions* run_options, const void**,
                 void** buffer_table, std::int64_t*) {
  ffnnEvaluate(EmbeddedWeightImage(), run_options, buffer_table);
}

}  // namespace velunor
