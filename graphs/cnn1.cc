// Placeholder until the network's arithmetic lands: a defined, all-zero output.
#include <cstring>

#include "graphs/buffer_roles.h"
#include "graphs/entry_functions.h"
#include "weights/weight_image.h"

namespace velunor {

// The weight image and run options are left unnamed because the body reads neither.
void cnn1Evaluate(const unsigned char*, const xla::ExecutableRunOptions*, void** buffer_table) {
  float* output = static_cast<float*>(buffer_table[kCnn1Buffers.output]);
  std::memset(output, 0, 3000 * sizeof(float));
  // The result tuple is itself an array of pointers, so its first element is pointed at the
  // output.
  static_cast<void**>(buffer_table[kCnn1Buffers.resultTuple])[0] = output;
}

void cnn1Forward(void*, const xla::ExecutableRunOptions* run_options, const void**,
                 void** buffer_table, std::int64_t*) {
  // The entry signature carries no weight image, so the embedded one is supplied here.
  cnn1Evaluate(EmbeddedWeightImage(), run_options, buffer_table);
}

}  // namespace velunor
