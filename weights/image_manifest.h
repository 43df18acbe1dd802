// Every item of the weight image in offset order: constant tensors and vectors with
// the kind of values they hold, literal words with their bits, and the zero gaps.
// The generator fills the image from it and the validator checks the literals and
// gaps against it; together the items tile the whole image without gap or overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velunor::image {

enum class Fill : std::uint8_t {
  kZero,              // must be zero
  kLiteral,           // the word `bits`, repeated over the item (a splat or one value)
  kWeights,           // kernel, weight matrix or weight vector: mean 0, deviation `deviation`
  kVariance,          // normalisation variance
  kBias,              // bias or edge bias
  kGamma,             // normalisation scale
  kBeta,              // normalisation shift
  kMean,              // normalisation mean
  kInverseDeviation,  // a stored 1/sqrt(variance + 0.001)
  kFoldedScale,       // gamma/sqrt(variance + 0.001), folded ahead of time
  kFoldedShift,       // beta - scale*mean, folded ahead of time
  kReserved,          // read by no network; free contents
  kOutputA,           // output function's per-channel scale A (positive)
  kOutputQ,           // output function's per-channel offset Q
  kOutputB,           // output function's per-channel offset B
};

struct ImageItem {
  std::size_t offset;  // from the start of the image
  std::size_t bytes;
  Fill fill;
  std::uint32_t bits;  // kLiteral only
  float deviation;     // kWeights only
  std::string name;    // for messages, e.g. "CNN1 pool: -3.0 x4"
};

// The items of the whole image, sorted by offset.
const std::vector<ImageItem>& ImageManifest();

// Short name of a kind of item, for listings.
const char* FillName(Fill fill);

// True for the items whose every word is fixed (literals and zero gaps).
constexpr bool IsFixed(Fill fill) { return fill == Fill::kZero || fill == Fill::kLiteral; }

}  // namespace velunor::image
