/*
 * Builds inputs of extreme floats from a table of named kinds. MakeHostileInput first fills the
 * vector with pseudo-random noise, then passes each element's index and noise value to the kind's
 * function, which may use either, both or neither. The kinds cover NaN, infinities, the largest
 * finite values and subnormals.
 */
#include "testing/support/hostile_inputs.h"

#include <cmath>
#include <limits>

#include "testing/support/test_inputs.h"

namespace velunor::testing {
namespace {

using Limits = std::numeric_limits<float>;

// The noise supplies only the sign here; zero noise, including -0, gives the positive magnitude.
constexpr float Signed(float magnitude, float noise) { return noise < 0.0f ? -magnitude : magnitude; }

// Every seventh element one of these in turn, the rest noise.
constexpr float kSprinkled[] = {Limits::quiet_NaN(), Limits::infinity(), -Limits::infinity(),
                                Limits::max(),       -Limits::max(),     Limits::denorm_min(),
                                -Limits::denorm_min(), -0.0f};

float SpecialOrNoise(std::size_t index, float noise) {
  constexpr std::size_t kSpecials = sizeof kSprinkled / sizeof kSprinkled[0];
  // Index 0 gives NaN, 7 gives +infinity, 49 gives -0 and 56 starts over with NaN; index 1 keeps
  // its noise.
  return index % 7 != 0 ? noise : kSprinkled[(index / 7) % kSpecials];
}

}  // namespace

// This stands before the table because the table's last entry is initialised from it.
const HostileInput kSpecialsInNoise{"specials sprinkled in noise", SpecialOrNoise};

const HostileInput kHostileInputs[] = {
    {"NaN everywhere", [](std::size_t, float) { return Limits::quiet_NaN(); }},
    {"+infinity everywhere", [](std::size_t, float) { return Limits::infinity(); }},
    {"-infinity everywhere", [](std::size_t, float) { return -Limits::infinity(); }},
    {"alternating infinities",
     [](std::size_t i, float) { return i % 2 != 0 ? Limits::infinity() : -Limits::infinity(); }},
    {"largest finite values", [](std::size_t, float n) { return Signed(Limits::max(), n); }},
    {"huge noise", [](std::size_t, float n) { return n * 3e38f; }},
    {"smallest subnormals", [](std::size_t, float n) { return Signed(Limits::denorm_min(), n); }},
    {"subnormal noise", [](std::size_t, float n) { return SubnormalFrom(n); }},
    kSpecialsInNoise,
};
// Taken from the array itself, so adding a kind needs no change here.
const std::size_t kHostileInputCount = sizeof kHostileInputs / sizeof kHostileInputs[0];

std::vector<float> MakeHostileInput(const HostileInput& kind, std::size_t count, std::uint32_t seed) {
  std::vector<float> input = PseudoRandomInput(count, seed);
  for (std::size_t i = 0; i < count; ++i) input[i] = kind.value(i, input[i]);
  return input;
}

}  // namespace velunor::testing
