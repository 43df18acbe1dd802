// What one run of a convolutional network works with: its scratch plan, its scratch
// and output buffers, its own region of the weight image and CNN1's region, whose
// literal pool holds the literals that both networks share.
#pragma once

#include <cstddef>

#include "graphs/cnn_scratch_plan.h"
#include "xla/executable_run_options.h"

namespace velunor::cnn {

struct CnnRun {
  const ScratchPlan* plan;
  const xla::ExecutableRunOptions* runOptions;
  const float* input;
  unsigned char* scratch;
  unsigned char* output;
  const unsigned char* region;      // the network's own region
  const unsigned char* cnn1Region;  // shared literals

  float* at(Place place) const {
    unsigned char* base = place.area == Area::kOutput ? output : scratch;
    return reinterpret_cast<float*>(base + plan->byteOffset(place));
  }
  float* slot(int index) const { return at(Slot(index)); }
  const float* constant(std::size_t offset) const {
    return reinterpret_cast<const float*>(region + offset);
  }
  const float* shared(std::size_t offset) const {
    return reinterpret_cast<const float*>(cnn1Region + offset);
  }
};

}  // namespace velunor::cnn
