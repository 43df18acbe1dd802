// Deterministic inputs for the network tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velunor::testing {

// Values uniform in [low, high) from a Mersenne twister seeded with seed.
std::vector<float> RandomFloats(std::size_t count, std::uint32_t seed, float low, float high);

// Values in [-1, 1) from a xorshift generator: cheap enough for the convolutional
// networks' million-float inputs.
std::vector<float> PseudoRandomInput(std::size_t count, std::uint32_t seed);

// A value in [-1, 1) scaled by 2^-127: a subnormal of the same sign, which keeps the
// value's leading bits (zero only for values below 2^-22).
float SubnormalFrom(float value);

// PseudoRandomInput, every element scaled by SubnormalFrom.
std::vector<float> SubnormalInput(std::size_t count, std::uint32_t seed);

}  // namespace velunor::testing
