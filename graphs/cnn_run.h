// What one run of a convolutional network works with: the network's description, its
// scratch and output buffers, its own region of the weight image and CNN1's region,
// whose literal pool holds the literals that both networks share.
#pragma once

#include <cstddef>

#include "graphs/cnn_network.h"
#include "graphs/cnn_passes.h"
#include "graphs/cnn_scratch_plan.h"
#include "graphs/simd/elementwise.h"
#include "weights/cnn1_layout.h"
#include "weights/layout_types.h"
#include "xla/executable_run_options.h"

namespace velunor::cnn {

struct CnnRun {
  const CnnNetwork* network;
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

  // The vectors of a normalisation record, null where the record has none.
  NormVectors vectors(const image::NormRecord& record) const {
    auto at = [this](std::size_t offset) { return offset == image::kNone ? nullptr : constant(offset); };
    return {at(record.variance), at(record.bias), at(record.gamma), at(record.beta), at(record.mean)};
  }
  simd::InverseDeviationLiterals inverseDeviationLiterals() const {
    return simd::LoadInverseDeviationLiterals(shared(cnn1_layout::kEpsilonSplat), shared(cnn1_layout::kMinusThreeSplat),
                                              shared(cnn1_layout::kMinusHalfSplat));
  }
  // Inverse deviations of a variance vector into a place.
  void computeInverseDeviations(std::size_t variance, std::size_t channels, Place place) const {
    ComputeInverseDeviations(constant(variance), channels, at(place), inverseDeviationLiterals());
  }
};

}  // namespace velunor::cnn
