// Running a primitive over a list of values: a four-lane one with four different values
// per call, so that a lane mix-up shows as a wrong element, or a scalar one value by value.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velunor::testing {

template <typename Function>
std::vector<float> FourAtATime(const std::vector<float>& inputs, Function function) {
  std::vector<float> padded = inputs;
  padded.resize((inputs.size() + 3) / 4 * 4, 0.0f);
  std::vector<float> results(padded.size());
  for (std::size_t i = 0; i < padded.size(); i += 4) {
    _mm_storeu_ps(results.data() + i, function(_mm_loadu_ps(padded.data() + i)));
  }
  results.resize(inputs.size());
  return results;
}

// A four-lane primitive as a function over a list of values, run by FourAtATime.
template <typename Vector>
auto FourLanes(Vector vector) {
  return [vector](const std::vector<float>& x) { return FourAtATime(x, vector); };
}

// A scalar primitive as a function over a list of values, one call per value.
template <typename Scalar>
auto OneAtATime(Scalar scalar) {
  return [scalar](const std::vector<float>& x) {
    std::vector<float> y;
    for (float v : x) y.push_back(scalar(v));
    return y;
  };
}

inline std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Distance in units in the last place between two finite floats (any signs).
inline std::int64_t UlpDistance(float a, float b) {
  const auto ordered = [](float v) {
    const std::int64_t bits = Bits(v);
    return bits & 0x80000000 ? -(bits & 0x7FFFFFFF) : bits;
  };
  const std::int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

// first, first + step, ... up to last (inclusive where it lands on it), each value
// computed from the index so the step does not accumulate rounding.
inline std::vector<float> Sweep(double first, double last, double step) {
  std::vector<float> values;
  for (std::int64_t i = 0; first + static_cast<double>(i) * step <= last; ++i) {
    values.push_back(static_cast<float>(first + static_cast<double>(i) * step));
  }
  return values;
}

}  // namespace velunor::testing
