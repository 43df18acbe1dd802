// Types shared by the per-network layout descriptions: tensor shapes and the
// normalisation record, whose vectors sit at fixed positions in a network region.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velunor::image {

// Marks a vector that a normalisation does not have (or keeps elsewhere).
inline constexpr std::size_t kNone = SIZE_MAX;

// A convolution kernel [taps][in][out], or a weight matrix [in][out] with taps = 1.
struct TensorShape {
  std::size_t taps, in, out;
  constexpr std::size_t floats() const { return taps * in * out; }
  constexpr std::size_t bytes() const { return floats() * sizeof(float); }
  constexpr std::size_t fanIn() const { return taps * in; }
};

constexpr std::size_t VectorBytes(std::size_t channels) { return channels * sizeof(float); }

// Region offsets of the vectors of one batch normalisation; kNone where absent.
struct NormRecord {
  std::size_t variance, bias, gamma, beta, mean;
};

// A record whose vectors follow one another, each `channels` floats long, starting
// with the variance (when `withVariance`) and the bias (when `withBias`).
constexpr NormRecord ConsecutiveRecord(std::size_t begin, std::size_t channels, bool withVariance,
                                       bool withBias) {
  const std::size_t step = VectorBytes(channels);
  NormRecord record{kNone, kNone, kNone, kNone, kNone};
  std::size_t cursor = begin;
  if (withVariance) { record.variance = cursor; cursor += step; }
  if (withBias) { record.bias = cursor; cursor += step; }
  record.gamma = cursor;
  record.beta = cursor + step;
  record.mean = cursor + 2 * step;
  return record;
}

// Bytes of such a record.
constexpr std::size_t RecordBytes(std::size_t channels, bool withVariance, bool withBias) {
  return VectorBytes(channels) * (3 + (withVariance ? 1 : 0) + (withBias ? 1 : 0));
}

inline constexpr std::size_t kSplatBytes = 16;   // one value in all four lanes
inline constexpr std::size_t kSingleBytes = 4;   // one value

}  // namespace velunor::image
