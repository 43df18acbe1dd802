// Inputs a careless or hostile host may pass: NaN, infinities, subnormals and the
// largest finite values, everywhere or sprinkled through ordinary noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velunor::testing {

struct HostileInput {
  const char* name;
  // Element `index` of the input, given ordinary noise in [-1, 1) at that place.
  float (*value)(std::size_t index, float noise);
};

// Every seventh element NaN, an infinity, a largest finite value, a smallest
// subnormal or -0.0 in turn, the rest noise.
extern const HostileInput kSpecialsInNoise;

// Every kind: each special everywhere, subnormal and huge noise, and the one above.
extern const HostileInput kHostileInputs[];
extern const std::size_t kHostileInputCount;

std::vector<float> MakeHostileInput(const HostileInput& kind, std::size_t count, std::uint32_t seed);

}  // namespace velunor::testing
