/*
 * Makes repeatable float inputs from a count and a seed, with either a library generator or a
 * small inline one; the subnormal input is the latter's output scaled down.
 */
#include "testing/support/test_inputs.h"

#include <cmath>
#include <random>

namespace velunor::testing {

std::vector<float> RandomFloats(std::size_t count, std::uint32_t seed, float low, float high) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> distribution(low, high);
  std::vector<float> values(count);
  for (float& value : values) value = distribution(engine);
  return values;
}

std::vector<float> PseudoRandomInput(std::size_t count, std::uint32_t seed) {
  std::vector<float> v(count);
  // The + 1 keeps seed 0 from giving state 0, which xorshift never leaves.
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (float& x : v) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 24 bits, k, become k / 2^23 - 1, exact in a float: 0 gives -1, 2^23 gives 0.
    x = static_cast<float>(static_cast<double>(state >> 40) / static_cast<double>(1ull << 23) - 1.0);
  }
  return v;
}

float SubnormalFrom(float value) { return std::ldexp(value, -127); }

std::vector<float> SubnormalInput(std::size_t count, std::uint32_t seed) {
  std::vector<float> v = PseudoRandomInput(count, seed);
  for (float& x : v) x = SubnormalFrom(x);
  return v;
}

}  // namespace velunor::testing
